#pragma once
// Checks JSON values against a JSON Schema (draft 2020-12) that keeps to the
// keywords below; a schema using any other keyword is itself reported, so a
// schema can never lean on a keyword this check would skip.
//   $schema $id title description $defs $ref (local "#/..." only) type
//   properties required additionalProperties enum const minimum maximum
//   minLength pattern items oneOf
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace torvik::test {

class CJsonSchemaSubset {
public:
    explicit CJsonSchemaSubset(nlohmann::json schema) : root_(std::move(schema)) {}

    // Keywords of the schema, at any depth, outside the subset above; empty when none.
    std::vector<std::string> UnsupportedKeywords() const;

    // What in `value` breaks the schema, one line each ("/percent: 101 above
    // the maximum 100"); empty when it conforms.
    std::vector<std::string> Problems(const nlohmann::json& value) const;

private:
    void Check(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at,
               std::vector<std::string>& problems) const;
    const nlohmann::json& Resolve(const std::string& reference) const;

    nlohmann::json root_;
};

}  // namespace torvik::test
