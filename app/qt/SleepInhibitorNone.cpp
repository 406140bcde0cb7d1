#include "app/qt/SleepInhibitor.h"

namespace torvik {

// Built where Qt has no D-Bus module: there is no login manager to ask.
struct CSleepInhibitor::State {};

CSleepInhibitor::CSleepInhibitor(QObject* parent) : QObject(parent), state_(std::make_unique<State>()) {}

CSleepInhibitor::~CSleepInhibitor() = default;

void CSleepInhibitor::Acquire() {}

void CSleepInhibitor::Release() {}

bool CSleepInhibitor::Held() const { return false; }

}  // namespace torvik
