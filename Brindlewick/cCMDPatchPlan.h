// cCMDPatchPlan: the console command "plan", which shows a support person
// what the command "execute" would do against this database, and changes
// nothing: no listener or service is stopped, no copy taken, no item or
// service script run, no update handler asked, no version written.
//
// It drives the patch window object unseen up to its readiness check (the
// same logon, archive and condition check as execute), then prints the
// installed and target versions, the conditions' verdict (with the reason
// when they refuse), every version folder in run order with its groups and
// items and their kinds, the version recorded at the end and the service
// scripts. The folders and items come from the update algorithm's own plan
// of a run, which its run follows (TcAlgorithmPatch::BuildPlan). What the
// run checks only when it starts (disk space, other programs connected) is
// shown as a warning and does not change the verdict. Exit code 0 when the
// patch may run, -1 otherwise.
//
// Owner: the patch session.
#pragma once

#include "SharedCode6/Class/cCMDCommands.h"

struct TRunPlan;

class TCMDPatchPlan : public TCustomCMDCommand {
public:
    static QString CommandName();
    static QString Description();
    static void PrintHelp();
    void Execute() override;

    // The plan's lines as the command prints them (without the verdict).
    static QStringList PlanLines(const TRunPlan &plan);
};
