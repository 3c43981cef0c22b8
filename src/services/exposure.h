// What another machine of the local network can reach of this environment: the web port and the product, and
// that MySQL, phpMyAdmin, server-status, directory listings and the product's private files and folders are not.
// Asked from this machine at the address colleagues are given (GetLocalIP), and read from the written
// configuration files where a question from this machine cannot tell (Apache grants "Require local" to a
// connection from the machine's own address, so phpMyAdmin's rule is read, not asked).
#pragma once

#include <string>
#include <vector>

namespace qv {

// One thing another machine could reach or not.
struct ExposureItem {
    std::string what;       // the address, URL or setting tried, as shown
    bool reachable = false; // another machine gets an answer (or, for settings, would get one)
    bool meant = false;     // the environment means it to be reachable (the web port and the product)
    std::string change;     // when it is reachable but not meant: what to change, naming the template
    std::string note;       // shown whatever the answer: a dump or backup lying in the web folder, refused or not,
                            // is one changed rule away from the network
    bool Problem() const { return reachable && !meant; }
};

struct ExposureReport {
    std::string address;            // this machine's address on the local network ("127.0.0.1": none found)
    std::vector<ExposureItem> items; // in the order asked
    int Problems() const;            // items reachable that are not meant to be
};

// Bounds of the questions: each connection or GET within timeoutMs; at most maxProbes GETs of the product's
// private files and folders, found by a walk of at most maxEntries entries of the served folders.
struct ExposureBounds {
    int timeoutMs = 2000;
    int maxProbes = 60;
    int maxEntries = 5000;
    bool ask = true; // false: nothing is asked over the network; only what the written files and the served
                     // folders say (the failure report's line, written while the services may not run)
};

// Asks and reads everything listed above for address (a numeric IPv4 address of this machine).
ExposureReport CheckExposure(const std::string& address, const ExposureBounds& bounds = {});

// The report as the panel's lines, in the user's language: a heading with the address, then one line per item
// ("reachable" / "not reachable"), the change under each problem, and a closing line with the count.
std::vector<std::string> ExposureLines(const ExposureReport& report);
// One line for the failure report: the address (or, without one, "configuration") and the problems found, or
// that none were.
std::string ExposureSummary(const ExposureReport& report);

} // namespace qv
