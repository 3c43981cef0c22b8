#include "core/jsonconfig.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qv {

using Json = nlohmann::ordered_json;

struct TJsonConfig::Document {
    Json root = Json::object();
};

namespace {

// Deepest nesting of objects and arrays accepted in config.user.json.
constexpr int MaxDepth = 256;

// "/x" and "x" both start at the root; every "/" descends one object. Empty pieces are skipped.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

const Json* Find(const Json& root, const std::string& path)
{
    const Json* node = &root;
    for (const auto& part : SplitPath(path)) {
        if (!node->is_object())
            return nullptr;
        auto it = node->find(part);
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

enum class Kind { Integer, Float, String, Boolean };

bool IsKind(const Json& v, Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return v.is_number_integer(); // signed and unsigned alike: the parser reads 80 as unsigned
    case Kind::Float:
        return v.is_number_float();
    case Kind::String:
        return v.is_string();
    case Kind::Boolean:
        return v.is_boolean();
    }
    return false;
}

// Sets the member at path. An object on the way that is missing, or a member of another type in its place, is
// appended anew at the end of its object; so is the final member unless it already has the value's type, in
// which case it keeps its place.
void Assign(Json& root, const std::string& path, Json value, Kind kind)
{
    auto parts = SplitPath(path);
    if (parts.empty())
        return;
    Json* node = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = node->find(parts[i]);
        if (it != node->end() && it->is_object()) {
            node = &*it;
            continue;
        }
        if (it != node->end())
            node->erase(parts[i]);
        node = &((*node)[parts[i]] = Json::object());
    }
    const std::string& name = parts.back();
    auto it = node->find(name);
    if (it != node->end() && IsKind(*it, kind)) {
        *it = std::move(value);
        return;
    }
    if (it != node->end())
        node->erase(name);
    (*node)[name] = std::move(value);
}

// A float in exponent notation: one digit before the point, 16 after it, "E", a sign and at least three
// exponent digits (4.6000500000000000E+004). Always with a decimal point, whatever the desktop's language: the
// digits are the JSON library's shortest form that reads back as the same number (locale-free, and without the
// C++ library's floating-point formatter, which alone would add a fifth to the Windows program), padded with
// zeros.
std::string FormatFloat(double d)
{
    if (!std::isfinite(d))
        d = 0;
    const std::string shortest = Json(d).dump(); // "-46000.5", "1e-05", "1.5e+20", "0.0"
    std::string digits;
    int pointAt = 0; // digits before the decimal point, counted in the written form
    bool seenPoint = false;
    int exponent = 0;
    std::size_t i = 0;
    const bool negative = !shortest.empty() && shortest[0] == '-';
    if (negative)
        ++i;
    for (; i < shortest.size(); ++i) {
        const char c = shortest[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (!seenPoint)
                ++pointAt;
        } else if (c == '.') {
            seenPoint = true;
        } else if (c == 'e' || c == 'E') {
            exponent = std::atoi(shortest.c_str() + i + 1);
            break;
        }
    }
    // Leading zeros move the point; what is left is the significant digits.
    std::size_t first = digits.find_first_not_of('0');
    int power = 0;
    if (first == std::string::npos) {
        digits = "0";
    } else {
        power = pointAt - static_cast<int>(first) - 1 + exponent;
        digits = digits.substr(first);
    }
    digits.resize(17, '0'); // the shortest form has at most 17 significant digits
    const int magnitude = power < 0 ? -power : power;
    std::string exponentText = std::to_string(magnitude);
    if (exponentText.size() < 3)
        exponentText.insert(0, 3 - exponentText.size(), '0');
    return std::string(negative && first != std::string::npos ? "-" : "") + digits[0] + "." + digits.substr(1) + "E" +
           (power < 0 ? "-" : "+") + exponentText;
}

std::string Quote(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void WriteScalar(std::string& out, const Json& v)
{
    switch (v.type()) {
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<uint64_t>());
        break;
    case Json::value_t::number_float:
        out += FormatFloat(v.get<double>());
        break;
    case Json::value_t::string:
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    default:
        out += "null";
        break;
    }
}

// The written form of a value. Walks with its own stack, so a member nested a million levels deep (someone
// else's junk that the store keeps) cannot exhaust the call stack.
std::string Serialize(const Json& value)
{
    struct Frame {
        const Json* node;
        size_t index;
    };
    std::string out;
    std::vector<Frame> stack;
    auto emit = [&](const Json& v) {
        if (v.is_object() || v.is_array()) {
            if (v.empty()) {
                out += v.is_object() ? "{}" : "[]";
            } else {
                out += v.is_object() ? "{ " : "[ ";
                stack.push_back(Frame{&v, 0});
            }
        } else {
            WriteScalar(out, v);
        }
    };
    emit(value);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Json& node = *f.node;
        if (f.index == node.size()) {
            out += node.is_object() ? " }" : " ]";
            stack.pop_back();
            continue;
        }
        if (f.index > 0)
            out += ", ";
        const Json* child;
        if (node.is_object()) {
            const auto& members = node.get_ref<const Json::object_t&>();
            const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(f.index));
            out += Quote(member.first);
            out += " : ";
            child = &member.second;
        } else {
            child = &node[f.index];
        }
        ++f.index; // before emit: it may grow the stack and move the frames
        emit(*child);
    }
    return out;
}

// Builds the document from the parser's events. The library's own builder looks a member up by a linear search
// of its object before adding it, which makes an object of many members quadratic; here each open object keeps
// a hash index of its members. A member named twice keeps its first place and takes the last value, as the
// library's builder does. Nesting deeper than MaxDepth is refused with notValid.
class DocumentBuilder {
public:
    DocumentBuilder(Json& root, const std::string& notValid) : root_(root), notValid_(notValid) {}

    bool null() { return Add(Json(nullptr)) != nullptr; }
    bool boolean(bool v) { return Add(Json(v)) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return Add(Json(v)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return Add(Json(v)) != nullptr; }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return Add(Json(v)) != nullptr; }
    bool string(Json::string_t& v) { return Add(Json(std::move(v))) != nullptr; }
    bool binary(Json::binary_t& v) { return Add(Json::binary(std::move(v))) != nullptr; }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(Json::string_t& name)
    {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) { throw AppError(e.what()); }

private:
    struct Frame {
        Json* node;
        std::unordered_map<std::string, std::size_t> index; // member name -> place, objects only
    };

    Json* Add(Json value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& f = stack_.back();
        if (f.node->is_array()) {
            f.node->push_back(std::move(value));
            return &f.node->back();
        }
        auto& members = f.node->get_ref<Json::object_t&>();
        auto [it, added] = f.index.try_emplace(key_, members.size());
        if (added)
            members.emplace_back(key_, std::move(value)); // the vector's own append: no search
        else
            (members.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
        return &(members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    }

    bool Open(Json container)
    {
        if (stack_.size() >= MaxDepth)
            throw AppError(notValid_);
        Json* node = Add(std::move(container));
        stack_.push_back(Frame{node, {}});
        return true;
    }

    bool Close()
    {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    const std::string& notValid_;
    std::vector<Frame> stack_;
    std::string key_;
};

} // namespace

TJsonConfig::TJsonConfig(const std::string& fileName) : fileName_(fileName), doc_(std::make_unique<Document>())
{
    if (!FileExists(fileName))
        return;
    // A named pipe or a device in its place is refused by the read at once, with the open error.
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes))
        throw FileError(FileError::Kind::Open, fileName);
    const std::string notValid = "\"" + fileName + "\" is not a valid JSON configuration file.";
    // The JSON library copies values recursively (it does when a member is appended to an object), so a
    // document nested deeper than any settings file would be is refused before it can exhaust the stack.
    DocumentBuilder builder(doc_->root, notValid);
    try {
        Json::sax_parse(WithoutUtf8Bom(bytes), &builder);
    } catch (const Json::exception& e) {
        throw AppError(e.what());
    }
    if (!doc_->root.is_object())
        throw AppError(notValid);
}

TJsonConfig::~TJsonConfig() = default;

int TJsonConfig::GetInteger(const std::string& path, int defaultValue) const
{
    const Json* v = Find(doc_->root, path);
    if (!v)
        return defaultValue;
    constexpr auto lo = static_cast<int64_t>(std::numeric_limits<int>::min());
    constexpr auto hi = static_cast<int64_t>(std::numeric_limits<int>::max());
    if (v->is_number_unsigned()) {
        auto u = v->get<uint64_t>();
        return u <= static_cast<uint64_t>(hi) ? static_cast<int>(u) : defaultValue;
    }
    if (v->is_number_integer()) {
        auto i = v->get<int64_t>();
        return (i >= lo && i <= hi) ? static_cast<int>(i) : defaultValue;
    }
    if (v->is_number_float()) {
        double d = std::trunc(v->get<double>());
        return (std::isfinite(d) && d >= static_cast<double>(lo) && d <= static_cast<double>(hi)) ? static_cast<int>(d)
                                                                                                  : defaultValue;
    }
    int value = 0;
    if (v->is_string() && TryStrToInt(v->get_ref<const std::string&>(), value))
        return value;
    return defaultValue;
}

std::string TJsonConfig::GetString(const std::string& path, const std::string& defaultValue) const
{
    const Json* v = Find(doc_->root, path);
    if (!v)
        return defaultValue;
    if (v->is_string())
        return v->get<std::string>();
    return Serialize(*v);
}

bool TJsonConfig::GetBoolean(const std::string& path, bool defaultValue) const
{
    const Json* v = Find(doc_->root, path);
    if (!v)
        return defaultValue;
    if (v->is_boolean())
        return v->get<bool>();
    std::string text = v->is_string() ? v->get<std::string>() : Serialize(*v);
    if (EqualsNoCaseAscii(text, "true"))
        return true;
    if (EqualsNoCaseAscii(text, "false"))
        return false;
    int number = 0;
    if (TryStrToInt(text, number))
        return number != 0;
    return defaultValue;
}

void TJsonConfig::SetInteger(const std::string& path, int value)
{
    Assign(doc_->root, path, Json(value), Kind::Integer);
}

void TJsonConfig::SetString(const std::string& path, const std::string& value)
{
    Assign(doc_->root, path, Json(value), Kind::String);
}

void TJsonConfig::SetBoolean(const std::string& path, bool value)
{
    Assign(doc_->root, path, Json(value), Kind::Boolean);
}

void TJsonConfig::SetFloat(const std::string& path, double value)
{
    Assign(doc_->root, path, Json(value), Kind::Float);
}

std::string TJsonConfig::Text() const
{
    return Serialize(doc_->root) + "\r\n";
}

void TJsonConfig::Flush() const
{
    if (!WriteFileAtomic(fileName_, Text()))
        throw FileError(FileError::Kind::Create, fileName_);
}

} // namespace qv
