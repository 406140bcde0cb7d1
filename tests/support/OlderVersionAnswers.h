#pragma once
// The answers a user may give a dialog's older-version question, for the
// tests of both dialogs: only Yes writes the older version.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace torvik::test {

enum class OlderVersionAnswer { No, Yes, EnterOnTheDefault };

struct OlderVersionAnswerCase {
    const char* name;
    OlderVersionAnswer answer;
    bool written;
};
inline void PrintTo(const OlderVersionAnswerCase& c, std::ostream* out) { *out << c.name; }

inline constexpr OlderVersionAnswerCase kOlderVersionAnswers[] = {
    {"No", OlderVersionAnswer::No, false},
    {"EnterOnTheDefault", OlderVersionAnswer::EnterOnTheDefault, false},
    {"Yes", OlderVersionAnswer::Yes, true},
};

// Names each case after its answer.
inline std::string OlderVersionAnswerName(const ::testing::TestParamInfo<OlderVersionAnswerCase>& test) {
    return test.param.name;
}

}  // namespace torvik::test
