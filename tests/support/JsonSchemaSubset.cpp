/*
 * Checks JSON values against the schema held in root_ and lists each place where a value breaks
 * it. Problems starts Check at the root. Check applies each supported keyword and recurses into
 * object members, array items, $ref targets and oneOf options, building a slash-separated path as
 * it goes. It collects every failure rather than stopping at the first. UnsupportedKeywords walks
 * the schema itself through the same subschema positions and reports keywords outside the subset.
 */
#include "tests/support/JsonSchemaSubset.h"

#include <algorithm>
#include <regex>
#include <set>

namespace torvik::test {
namespace {

using nlohmann::json;

// An unknown type name matches nothing. "integer" accepts only values stored as integers, so 1.0,
// held as a floating value, fails it while passing "number".
bool HasType(const json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    if (type == "integer") return value.is_number_integer() || value.is_number_unsigned();
    if (type == "number") return value.is_number();
    return false;
}

// Counts UTF-8 code points by skipping continuation bytes (top bits 10). "héllo" is 6 bytes but
// counts as 5, so minLength compares characters, not bytes.
std::size_t CodePoints(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

const std::set<std::string> kKnown = {"$schema", "$id",   "title",      "description", "$defs",
                                      "$ref",    "type",  "properties", "required",    "additionalProperties",
                                      "enum",    "const", "minimum",    "maximum",     "minLength",
                                      "pattern", "items", "oneOf"};

// Recurses only where this subset places subschemas: the maps under properties and $defs, the
// array under oneOf, and the single schema under items and additionalProperties. Values under
// const or enum are never scanned. A keyword found in several places is listed once per place.
void Walk(const json& schema, std::vector<std::string>& unsupported) {
    if (!schema.is_object()) return;
    for (const auto& [keyword, member] : schema.items()) {
        if (kKnown.count(keyword) == 0) unsupported.push_back(keyword);
        if (keyword == "properties" || keyword == "$defs") {
            for (const auto& [name, sub] : member.items()) Walk(sub, unsupported);
        } else if (keyword == "oneOf") {
            for (const json& sub : member) Walk(sub, unsupported);
        } else if (keyword == "items" || keyword == "additionalProperties") {
            Walk(member, unsupported);
        }
    }
}

}  // namespace

std::vector<std::string> CJsonSchemaSubset::Problems(const json& value) const {
    std::vector<std::string> problems;
    Check(root_, value, "", problems);
    return problems;
}

// Only references starting with "#" are local. The rest becomes a JSON pointer into root_, so
// "#/$defs/point" looks up /$defs/point and "#" alone yields the whole root. Anything not found
// returns the shared null value, which Check reads as unresolved.
const json& CJsonSchemaSubset::Resolve(const std::string& reference) const {
    static const json kNothing;
    if (reference.rfind("#", 0) != 0) return kNothing;
    const json::json_pointer pointer(reference.substr(1));
    return root_.contains(pointer) ? root_.at(pointer) : kNothing;
}

std::vector<std::string> CJsonSchemaSubset::UnsupportedKeywords() const {
    std::vector<std::string> unsupported;
    Walk(root_, unsupported);
    return unsupported;
}

void CJsonSchemaSubset::Check(const json& schema, const json& value, const std::string& at,
                              std::vector<std::string>& problems) const {
    // The root is reported as "/", while child paths build on the empty string, so a member
    // becomes "/name" rather than "//name".
    const std::string where = at.empty() ? "/" : at;
    if (schema.is_boolean()) {
        if (!schema.get<bool>()) problems.push_back(where + ": not allowed here");
        return;
    }
    // A $ref does not end the check: the target's problems are added, and the keywords beside $ref
    // still apply to the same value.
    if (schema.contains("$ref")) {
        const json& target = Resolve(schema["$ref"].get<std::string>());
        if (target.is_null()) {
            problems.push_back("schema reference unresolved: " + schema["$ref"].get<std::string>());
        } else {
            Check(target, value, at, problems);
        }
    }
    if (schema.contains("type")) {
        const json& type = schema["type"];
        bool matches = false;
        // A single type is wrapped in an array so both forms share one loop; type ["string",
        // "null"] passes null.
        for (const json& t : type.is_array() ? type : json::array({type})) matches |= HasType(value, t);
        if (!matches) problems.push_back(where + ": " + value.dump() + " is not of type " + type.dump());
    }
    if (schema.contains("const") && value != schema["const"])
        problems.push_back(where + ": " + value.dump() + " is not " + schema["const"].dump());
    if (schema.contains("enum")) {
        const json& allowed = schema["enum"];
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
            problems.push_back(where + ": " + value.dump() + " is none of " + allowed.dump());
    }
    // Bounds apply only to numbers and are compared as doubles, so other values ignore minimum and
    // maximum.
    if (value.is_number()) {
        if (schema.contains("minimum") && value.get<double>() < schema["minimum"].get<double>())
            problems.push_back(where + ": " + value.dump() + " below the minimum " + schema["minimum"].dump());
        if (schema.contains("maximum") && value.get<double>() > schema["maximum"].get<double>())
            problems.push_back(where + ": " + value.dump() + " above the maximum " + schema["maximum"].dump());
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (schema.contains("minLength") && CodePoints(text) < schema["minLength"].get<std::size_t>())
            problems.push_back(where + ": " + value.dump() + " shorter than " + schema["minLength"].dump());
        // regex_search is unanchored, so pattern "a" matches "cat". The expression is compiled
        // anew for each string checked.
        if (schema.contains("pattern") && !std::regex_search(text, std::regex(schema["pattern"].get<std::string>())))
            problems.push_back(where + ": " + value.dump() + " does not match " + schema["pattern"].dump());
    }
    if (value.is_object()) {
        for (const json& name : schema.value("required", json::array())) {
            if (!value.contains(name.get<std::string>())) problems.push_back(where + ": lacks " + name.dump());
        }
        // Members listed in properties use their own schema. Other members fall to
        // additionalProperties when it is present and are otherwise accepted unchecked.
        // additionalProperties false reaches the boolean branch above and reports the member's
        // path.
        const json properties = schema.value("properties", json::object());
        for (const auto& [name, member] : value.items()) {
            if (properties.contains(name)) {
                Check(properties[name], member, at + "/" + name, problems);
            } else if (schema.contains("additionalProperties")) {
                Check(schema["additionalProperties"], member, at + "/" + name, problems);
            }
        }
    }
    if (value.is_array() && schema.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i)
            Check(schema["items"], value[i], at + "/" + std::to_string(i), problems);
    }
    if (schema.contains("oneOf")) {
        std::size_t matching = 0;
        std::vector<std::string> closest;
        // Each option fills its own list, so a failing option adds nothing by itself. The option
        // with the fewest problems is kept, the first one on a tie: with options failing 2 times
        // and then 1 time, the second option's single line is reported.
        for (const json& option : schema["oneOf"]) {
            std::vector<std::string> own;
            Check(option, value, at, own);
            if (own.empty()) {
                ++matching;
            } else if (closest.empty() || own.size() < closest.size()) {
                closest = own;
            }
        }
        if (matching == 0) {
            problems.push_back(where + ": matches none of oneOf; the nearest fails with:");
            problems.insert(problems.end(), closest.begin(), closest.end());
        } else if (matching > 1) {
            problems.push_back(where + ": matches " + std::to_string(matching) + " of oneOf");
        }
    }
}

}  // namespace torvik::test
