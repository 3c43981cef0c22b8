// Server configuration: files from templates, the port rewrite rule, port probing and automatic port change.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace qv {

// How large the servers' logs may grow (config.ini). Apache's rotation program starts a new file when one passes
// apacheMb and keeps apacheFiles files of each log, the one being written included; MySQL's error log is moved
// aside when it passes mysqlMb, and mysqlKeep old ones are kept. The defaults keep every log of a busy team's
// year within about 250 MB: Apache's two logs 100 MB each, MySQL's 50 MB.
struct LogBounds {
    int apacheMb = 10;    // "apache/logrotatemb", 1 to 2048
    int apacheFiles = 10; // "apache/logfiles", 2 to 100
    int mysqlMb = 10;     // "mysql/errorlogmb", 1 to 2048
    int mysqlKeep = 4;    // "mysql/errorlogkeep", 1 to 100
};
// Out-of-range values are brought into range; throws SettingValueError for a value that is no whole number.
LogBounds ReadLogBounds();

// The product's public sub-folder from config.ini "product/public" ("" when none), its parts joined by "/";
// throws AppError when the value is not a plain relative folder (a part "..", a dot-folder, a drive, ...).
std::string ProductPublicFolder();
// The folder Apache serves as the product: the product folder, or its public sub-folder when config.ini names
// one, with "/" separators and no trailing one (throws as ProductPublicFolder).
std::string ProductWebFolder();

// Writes dest from the template src with %APP_LOCATION%, %APACHE_PORT%, %MYSQL_PORT%, %PRODUCT_ID% filled, the
// served folder %PRODUCT_WEBROOT% (ProductWebFolder), and
// Apache's log bounds %APACHE_LOG_SIZE% (as its rotation program reads a size: "10M") and %APACHE_LOG_FILES%,
// CR LF after every line; the target is replaced atomically. Leaves my.ini alone when DebugMode >= 100.
// Throws AppError("Unable to open file \"<src>\"") / AppError("Unable to create file \"<dest>\"").
void FixConfigFile(const std::string& src, const std::string& dest);

// my.ini, php.ini, httpd.conf, config.inc.php from their templates, then the MySQL port into the product's
// database settings file(s). Runs at start-up and before every Run; a file that already holds the generated
// text is left untouched.
void FixAllConfigFiles();

// Regenerates / rewrites every file that carries the port of server.
void SetConfigPort(const ServerRecord& server);

// Applies the port rule to configFile with the port of server; never throws (only a debug line).
void UpdateConfigPort(const ServerRecord& server, const std::string& configFile);

// True when nothing accepts a TCP connection on 127.0.0.1:port (within a bounded wait) and the port can be
// bound on every address as the server will bind it (IPv4, and IPv6 too when ipv6); a port that cannot be bound
// counts as taken, with the reason in the debug log.
bool CheckPort(int port);
// The same, the port bound on each of addresses as the server binds it ("0.0.0.0" and "::" stand for every
// address of their family; see ServerBindAddresses).
bool CheckPort(int port, const std::vector<std::string>& addresses);

// What ChooseServicePort decided.
struct PortChoice {
    int port = 0;          // the port to start the service with
    int takenOldPort = 0;  // the old port, when the probe found it taken (its holder is told after the outcome)
};

// The port to start server with; may move the service to a free port (its record and files; the user's
// default port is left to the caller, who sets it once the service has started there).
// The files are rewritten when the port moved, or when the record's PortPending says the user set a port
// that they do not carry yet.
PortChoice ChooseServicePort(ServerRecord& server, bool secondAttempt);

// Whether server's port is taken where the server binds it (CheckPort on ServerBindAddresses): the one
// judgement of "port taken" that the start's report and quorvelctl (start, ports) share, so they agree.
bool ServerPortTaken(const ServerRecord& server);

// ---- Who holds a port, for the lines after a start's outcome.

// The numeric addresses that server binds its port on, as its written configuration file says: "0.0.0.0" and
// "::" for every address of a family (Apache: a Listen without an address; MySQL: no bind-address, "*" or "::"),
// else the addresses named ("localhost" is 127.0.0.1; another host name counts as every IPv4 address). Without
// a file: every IPv4 address.
std::vector<std::string> ServerBindAddresses(const ServerRecord& server);

// The first argument of every Apache directive line of that name (letter case ignored), read as Apache reads it:
// ${NAME} is the value of an earlier "Define NAME VALUE" (or else the environment variable NAME; unknown, it stays
// as written), and an argument in double or single quotes loses them (a backslash before the quote or before a
// backslash keeps that character).
std::vector<std::string> ApacheDirectiveValues(const std::string& configText, const std::string& directive);
// A section of Apache's configuration that a directive lies in: <Directory "/x"> is {"Directory", "/x"}.
struct ApacheSection {
    std::string kind;
    std::string argument;
};
// One directive line as Apache reads it (variables resolved, arguments unquoted as ApacheDirectiveValues does),
// with the sections around it, outermost first.
struct ApacheLine {
    std::vector<ApacheSection> sections;
    std::string name;
    std::vector<std::string> arguments;
};
// Every directive line of a written httpd.conf, in order (section openings and closings are not lines of their
// own; a closing tag without an opening one is passed over).
std::vector<ApacheLine> ApacheDirectives(const std::string& configText);

// The value of a server setting in my.ini ([mysqld], [server] or [mariadb]; "-" and "_" alike; the last one
// counts); found tells whether it is there at all.
std::string MysqlServerSetting(const std::string& iniText, const std::string& name, bool* found = nullptr);

// The line naming the program that holds port (or saying that it could not be named).
std::string PortHolderText(int port);

} // namespace qv
