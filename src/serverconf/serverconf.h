// Server configuration: files from templates, the port rewrite rule, port probing and automatic port change.
#pragma once

#include <string>

namespace qv {

// Writes dest from the template src with %APP_LOCATION%, %APACHE_PORT%, %MYSQL_PORT%, %PRODUCT_ID% filled,
// CR LF after every line; the target is replaced atomically. Leaves my.ini alone when DebugMode >= 100.
// Throws AppError("Unable to open file \"<src>\"") / AppError("Unable to create file \"<dest>\"").
void FixConfigFile(const std::string& src, const std::string& dest);

// my.ini, php.ini, httpd.conf, config.inc.php from their templates, then the MySQL port into the product's
// database settings file(s).
void FixAllConfigFiles();

// Regenerates / rewrites every file that carries the port of serviceName.
void SetConfigPort(const std::string& serviceName);

// Applies the port rule to configFile with the port of serviceName; never throws (only a debug line).
void UpdateConfigPort(const std::string& serviceName, const std::string& configFile);

// True when nothing accepts a TCP connection on 127.0.0.1:port (within a bounded wait).
bool CheckPort(int port);

// The port to start serviceName with; may move the service to a free port (records, user settings, files).
// The files are rewritten when the port moved, or when the record's PortPending says the user set a port
// that they do not carry yet.
int ChooseServicePort(const std::string& serviceName, bool secondAttempt);

} // namespace qv
