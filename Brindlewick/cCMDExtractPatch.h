// cCMDExtractPatch: the console command "extract", which writes the carried
// patch archive (still encrypted) to a file after printing the patch's
// caption. It registers itself after the help command.
//
// Owned by the console/entry work.
#pragma once

#include "SharedCode6/Class/cCMDCommands.h"

class TCMDExtractPatch : public TCustomCMDCommand {
public:
    static QString CommandName();
    static QString Description();
    static void PrintHelp();
    void Execute() override;

    // The target when no file is named: this file name in the executable's
    // folder.
    static QString DefaultTargetName();
};
