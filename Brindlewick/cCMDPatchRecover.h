// cCMDPatchRecover: the console command "recover", which deals with a patch
// run that never ended (see cRunJournal): it says what the run's journal
// holds, starts the database service and the listener when the run left
// them stopped, and puts the database back from the run's copy without
// asking. The exit code is 0 only when the database files equal the copy's
// manifest afterwards, when the run broke off before its first version
// folder (it had not changed the database), or when no run was left
// unfinished; -1 otherwise, also when a changed database has no copy.
//
// Owner: the patch session.
#pragma once

#include "SharedCode6/Class/cCMDCommands.h"

class TCMDPatchRecover : public TCustomCMDCommand {
public:
    static QString CommandName();
    static QString Description();
    static void PrintHelp();
    void Execute() override;
};
