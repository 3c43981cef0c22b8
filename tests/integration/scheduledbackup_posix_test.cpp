// The scheduled backup's failures with real processes and files: stand-ins for the environment's dump and
// client tools that fail the way the real ones do (killed midway, a dump cut short, the server's refusal of the
// account), a missing target, and a target on a small file system of the test's own. Each run must end marked
// failed with its reason, in a manifest beside it and in the program folder's record, its half-written data
// removed, and never be counted as a good backup: the verified backup already there stays the only one.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records.h"
#include "core/settings.h"
#include "platform/folders.h"
#include "services/scheduledbackup.h"
#include "support/coverage.h"
#include "support/fakes.h"
#include "support/smalldisk_posix.h"

namespace qv::test {
namespace {

// The client stand-in: lists one table and gives its statistics, as the server's client prints them.
constexpr const char* kClient = R"(#!/bin/sh
for arg in "$@"; do
    case $arg in --execute=source\ *) file=${arg#--execute=source } ;; esac
done
if grep -q information_schema "$file"; then printf 'table\tquorvel.t1\n'; fi
if grep -q CHECKSUM "$file"; then printf 'rows\tquorvel.t1\t3\nquorvel.t1\t12345\n'; fi
exit 0
)";

// The dump stand-in: what it does is read from the file "mode" beside it.
constexpr const char* kDump = R"(#!/bin/sh
dir=$(dirname "$0")
for arg in "$@"; do
    case $arg in
        --result-file=*) out=${arg#--result-file=} ;;
        --log-error=*) log=${arg#--log-error=} ;;
    esac
done
case $(cat "$dir/mode") in
    killed)
        printf -- '-- MariaDB dump\nCREATE TABLE t1 (id int);\nINSERT INTO t1 VALUES (1)' >"$out"
        kill -9 $$ ;;
    truncated)
        printf -- '-- MariaDB dump\nCREATE TABLE t1 (id int);\nINSERT INTO t1 VAL' >"$out"
        exit 0 ;;
    password)
        echo "mysqldump: Got error: 1045: \"Access denied for user 'quorvel'@'localhost' (using password: YES)\" when trying to connect" >>"$log"
        exit 2 ;;
esac
exit 1
)";

class ScheduledBackupFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = root_.path() + "env/";
        target_ = root_.path() + "target";
        root_.Write("env/mysql/bin/mysql.exe", kClient);
        root_.Write("env/mysql/bin/mysqldump.exe", kDump);
        chmod((env_ + "mysql/bin/mysql.exe").c_str(), 0755);
        chmod((env_ + "mysql/bin/mysqldump.exe").c_str(), 0755);
        // A verified backup from the day before, as an earlier run left it.
        root_.Write("target/20261216-023000/mysql.sql", "-- dump\n-- Dump completed\n");
        root_.Write("target/20261216-023000.json",
                    R"({"name":"20261216-023000","startedDays":46372.104,"state":"verified","failure":"none",)"
                    R"("bytes":27,"tables":[{"table":"quorvel.t1","rows":3,"checksum":12345}]})");
        sandbox_.os.exePath = env_ + "quorvel-panel";
        sandbox_.os.now = 46373.1042; // 17 December 2026, 02:30
        sandbox_.os.fallback = [](const std::string& line) {
            const ProcessOutput out = NativePlatform().RunProcess(line, "", true, 60000);
            return FakePlatform::Answer{out.bytes, out.exitStatus, out.timedOut, out.startError};
        };
    }

    BackupRecord Run(const std::string& backupSection)
    {
        root_.Write("env/runner/config.ini", "[backup]\n" + backupSection + "\n[product]\nid = quorvel\n");
        LoadProductSettings();
        ResolveRecordsAt(env_);
        ProductSystemConfig.BackFile.clear(); // this fixture has no product script
        MysqlConfig.Status = ServiceState::Running;
        return RunScheduledBackup();
    }

    void Mode(const std::string& mode) { root_.Write("env/mysql/bin/mode", mode); }

    // What a run left behind, read from the files themselves.
    void ExpectFailedRecord(const BackupRecord& r, const std::string& code, bool manifestInTarget)
    {
        EXPECT_EQ(r.state, BackupState::Failed);
        EXPECT_EQ(BackupFailureCode(r.failure), code) << r.detail;
        const std::string manifest = target_ + "/" + r.name + ".json";
        auto state = [](const std::string& file) {
            std::ifstream in(file);
            const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
            return j.is_discarded() ? std::string("?") : j.value("state", "") + "/" + j.value("failure", "");
        };
        if (manifestInTarget) {
            EXPECT_EQ(state(manifest), "failed/" + code);
        }
        EXPECT_EQ(state(env_ + "runner/lastbackup.json"), "failed/" + code);
        EXPECT_EQ(KindOfPath(target_ + "/" + r.name), PathKind::Missing) << "the failed run's data stays";
        // The earlier verified backup is still the only good one.
        int verified = 0;
        for (const BackupRecord& b : ListBackups(target_))
            verified += b.state == BackupState::Verified;
        EXPECT_EQ(verified, 1);
        EXPECT_EQ(CheckBackupHealth(sandbox_.os.now).health, BackupHealth::Failed);
    }

    Sandbox sandbox_;
    TempDir root_{"qvsched_"};
    std::string env_, target_;
};

TEST_F(ScheduledBackupFailures, TheDumpToolsFailuresAreMarkedFailedWithTheirReason)
{
    const struct {
        const char* mode;
        const char* code;
        const char* detailHas;
    } cases[] = {
        {"killed", "dump-incomplete", "exit status"},
        {"truncated", "dump-incomplete", "no completion line"},
        {"password", "wrong-password", "Access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        const BackupRecord r = Run("target = " + target_ + "\nmarginmb = 0\n");
        ExpectFailedRecord(r, c.code, true);
        EXPECT_NE(r.detail.find(c.detailHas), std::string::npos) << r.detail;
        sandbox_.os.now += 1.0 / 86400; // the next run a second later, under a name of its own
    }
}

TEST_F(ScheduledBackupFailures, AMissingTargetIsNotMadeAndTheRunFails)
{
    Mode("truncated");
    const BackupRecord r = Run("target = " + root_.path() + "unplugged\n");
    ExpectFailedRecord(r, "target-missing", false);
    EXPECT_EQ(KindOfPath(root_.path() + "unplugged"), PathKind::Missing);
}

TEST_F(ScheduledBackupFailures, AFullTargetFailsBeforeTheDump)
{
    SmallDisk disk(target_ + "/", "256k");
    if (!disk.Mounted())
        QV_SKIP_UNCOVERED("a file system of the test's own needs root (mount namespace and tmpfs)");
    // The earlier backup again, on the small disk that now covers the target.
    root_.Write("target/20261216-023000/mysql.sql", "-- dump\n-- Dump completed\n");
    root_.Write("target/20261216-023000.json",
                R"({"name":"20261216-023000","startedDays":46372.104,"state":"verified","failure":"none",)"
                R"("bytes":27,"tables":[]})");
    Mode("truncated");
    const BackupRecord full = Run("target = " + target_ + "\nmarginmb = 1\n");
    ExpectFailedRecord(full, "target-full", true);
}

} // namespace
} // namespace qv::test
