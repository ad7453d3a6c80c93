// uMethod: the registry through which the patch runner makes and releases
// its update algorithm.
//
// The registry has two slots for the whole process and counts the algorithm
// objects made so far; the count never goes down, so a process makes at
// most two algorithms in all (a third CreateAlgorithm fails its check even
// after the first two were released).
//
// Owner: the patch engine.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"

#include <QString>
#include <memory>

// Makes a TcAlgorithmPatch from all six parameters of paramServer (more
// than four must arrive) and the progress reporter, keeps it in the next
// slot and hands out its IAlgorithmExecutor; true. Missing interfaces, too
// few parameters and a third object fail their checks (EAssertionFailed).
bool CreateAlgorithm(const QString &updateName, IParamServer *paramServer, IProgressUpdater *progress,
                     std::shared_ptr<IAlgorithmExecutor> &algorithm);

// Clears the reference and the slot that holds it; nothing for an empty
// reference. A reference the registry does not know fails its check.
void ReleaseAlgorithm(std::shared_ptr<IAlgorithmExecutor> &algorithm);
