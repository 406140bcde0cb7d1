#include "app/qt/SleepInhibitor.h"

namespace torvik {

// Built where Qt has no D-Bus module: there is no login manager to ask.
struct SleepInhibitor::State {};

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent), state_(std::make_unique<State>()) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::Acquire() {}

void SleepInhibitor::Release() {}

bool SleepInhibitor::Held() const { return false; }

}  // namespace torvik
