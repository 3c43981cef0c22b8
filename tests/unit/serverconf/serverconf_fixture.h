// A program folder in a temporary directory with the four templates, the records pointing into it, and the
// debug log captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records.h"
#include "core/text.h"
#include "support/fakes.h"

namespace qv::test {

class ServerConfTest : public ::testing::Test {
protected:
    Sandbox sb;
    TempDir dir;

    void SetUp() override
    {
        ResolveRecordsAt(dir.path());
        DebugMode = 1;
        dir.Write("runner/res/php/php.ini", "mysqli.default_port = %MYSQL_PORT%\n");
        dir.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\nDocumentRoot \"%APP_LOCATION%%PRODUCT_ID%\"\n");
        dir.Write("runner/res/mysql/my.ini", "[mysqld]\nport=%MYSQL_PORT%\n");
        dir.Write("runner/res/phpmyadmin/config.inc.php", "$cfg['Servers'][$i]['port'] = '%MYSQL_PORT%';\n");
        // The folders of the generated files exist, as in an unpacked environment.
        for (const char* folder : {"php", "apache/conf", "mysql", "phpmyadmin"})
            std::filesystem::create_directories(dir.path() + folder);
        dir.Write("quorvel/config/my.php", "<?php\n$config->db->port = '3306';\n");
    }

    // The debug console's entries without the banner.
    std::vector<std::string> Trace() const
    {
        std::vector<std::string> out;
        for (auto& line : SplitLines(sb.os.console))
            if (!line.empty() && line.rfind("=== Debug Console", 0) != 0)
                out.push_back(line);
        return out;
    }
};

} // namespace qv::test
