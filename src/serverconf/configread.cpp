// Reading the servers' written configuration files the way the servers read them: Apache's directives (with
// its Define variables and quoting) and MySQL's server settings.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "serverconf/serverconf.h"

namespace qv {

namespace {

// Apache refuses a line that variables make longer than this; such a line is left as far as it was resolved.
constexpr std::size_t kMaxResolvedLine = 8192;

std::string Unquote(std::string_view v)
{
    v = TrimControl(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// ${NAME} replaced by the value of an earlier "Define NAME VALUE", else by the environment variable NAME, as
// Apache does when it reads each line; an unknown name stays as written, and a value is not looked into again.
std::string ResolveVariables(std::string_view line, const std::map<std::string, std::string>& defines)
{
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t open = line.find("${", at);
        const std::size_t close = open == std::string_view::npos ? open : line.find('}', open + 2);
        if (close == std::string_view::npos)
            break;
        out.append(line, at, open - at);
        const std::string name(line.substr(open + 2, close - open - 2));
        const std::string* value = nullptr;
        std::string fromEnvironment;
        if (auto it = defines.find(name); it != defines.end()) {
            value = &it->second;
        } else if (const char* env = name.empty() ? nullptr : std::getenv(name.c_str())) {
            fromEnvironment = env;
            value = &fromEnvironment;
        }
        if (value && out.size() + value->size() <= kMaxResolvedLine)
            out += *value;
        else
            out.append(line, open, close + 1 - open);
        at = close + 1;
    }
    out.append(line.substr(std::min(at, line.size())));
    return out;
}

// The next argument of a directive line as Apache splits it: a word up to white space, or a text in double or
// single quotes (a backslash keeps the quote or a backslash after it); rest moves past it.
std::string NextArgument(std::string_view& rest)
{
    rest = TrimControl(rest);
    if (rest.empty())
        return {};
    const char quote = rest.front() == '"' || rest.front() == '\'' ? rest.front() : '\0';
    std::string word;
    std::size_t i = quote ? 1 : 0;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote ? c == quote : (c == ' ' || c == '\t'))
            break;
        if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || (quote && rest[i + 1] == quote)))
            ++i;
        word += rest[i];
    }
    rest.remove_prefix(std::min(rest.size(), i + (quote ? 1 : 0)));
    return word;
}

} // namespace

std::vector<std::string> ApacheDirectiveValues(const std::string& configText, const std::string& directive)
{
    std::vector<std::string> values;
    std::map<std::string, std::string> defines;
    for (const std::string& raw : SplitLines(configText)) {
        std::string_view trimmed = TrimControl(raw);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        // Cheap test first: only lines of the wanted directive or of a variable's definition are resolved.
        const std::size_t nameEnd = std::min(trimmed.find_first_of(" \t"), trimmed.size());
        const std::string_view name = trimmed.substr(0, nameEnd);
        const bool wanted = EqualsNoCaseAscii(name, directive);
        const bool define = EqualsNoCaseAscii(name, "Define");
        const bool undefine = EqualsNoCaseAscii(name, "UnDefine");
        if (!wanted && !define && !undefine)
            continue;
        const std::string line = ResolveVariables(trimmed.substr(nameEnd), defines);
        std::string_view rest = line;
        if (wanted && !rest.empty()) {
            // Only the first argument.
            values.push_back(NextArgument(rest));
        } else if (define) {
            // "Define NAME" alone defines the name for <IfDefine> only; it gives ${NAME} no value.
            std::string variable = NextArgument(rest);
            rest = TrimControl(rest);
            if (!variable.empty() && !rest.empty())
                defines[variable] = NextArgument(rest);
        } else if (undefine) {
            defines.erase(NextArgument(rest));
        }
    }
    return values;
}

std::vector<ApacheLine> ApacheDirectives(const std::string& configText)
{
    std::vector<ApacheLine> lines;
    std::vector<ApacheSection> open;
    std::map<std::string, std::string> defines;
    for (const std::string& raw : SplitLines(configText)) {
        std::string_view trimmed = TrimControl(raw);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        const std::string resolved = ResolveVariables(trimmed, defines);
        std::string_view rest = resolved;
        if (rest.size() >= 2 && rest.front() == '<' && rest[1] == '/') {
            if (!open.empty())
                open.pop_back();
            continue;
        }
        if (rest.front() == '<') {
            rest.remove_prefix(1);
            if (!rest.empty() && rest.back() == '>')
                rest.remove_suffix(1);
            ApacheSection section;
            section.kind = NextArgument(rest);
            section.argument = NextArgument(rest);
            open.push_back(std::move(section));
            continue;
        }
        ApacheLine line;
        line.sections = open;
        line.name = NextArgument(rest);
        for (std::string argument = NextArgument(rest); !argument.empty() || !TrimControl(rest).empty();
             argument = NextArgument(rest))
            line.arguments.push_back(std::move(argument));
        if (EqualsNoCaseAscii(line.name, "Define") && line.arguments.size() >= 2)
            defines[line.arguments[0]] = line.arguments[1];
        else if (EqualsNoCaseAscii(line.name, "UnDefine") && !line.arguments.empty())
            defines.erase(line.arguments[0]);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string MysqlServerSetting(const std::string& iniText, const std::string& name, bool* found)
{
    std::string value;
    bool inServer = false, seen = false;
    const std::string wanted = ReplaceAll(ToLowerAscii(name), "-", "_");
    for (const std::string& raw : SplitLines(iniText)) {
        std::string_view line = TrimControl(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::string group = ToLowerAscii(Unquote(line.substr(1, line.find(']') - 1)));
            inServer = group == "mysqld" || group == "server" || group == "mariadb";
            continue;
        }
        if (!inServer)
            continue;
        auto eq = line.find('=');
        std::string key = ReplaceAll(ToLowerAscii(TrimControl(line.substr(0, eq))), "-", "_");
        if (key != wanted)
            continue;
        seen = true; // the last one counts, as the server reads them
        value = eq == std::string_view::npos ? std::string() : Unquote(line.substr(eq + 1));
    }
    if (found)
        *found = seen;
    return value;
}

} // namespace qv
