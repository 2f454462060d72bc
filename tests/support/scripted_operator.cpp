/*
 * Keeps the operator's script as a list of steps and plays it back one step per call of Act. When,
 * WhenTrue, After and React append a step, while Type, Press and Do add to the last one, so one of
 * the former must come first. Time for After counts from the moment the previous step was taken,
 * not from when the script was written.
 */
#include "support/scripted_operator.h"

#include <stdexcept>

#include "support/virtual_pc.h"

namespace vpc {

ScriptedOperator& ScriptedOperator::When(const std::string& screenText) {
    steps_.push_back(
        {"when the screen shows \"" + screenText + "\"",
         [screenText](VirtualPc& pc, std::uint64_t) { return pc.ScreenContains(screenText); },
         {},
         nullptr});
    return *this;
}

ScriptedOperator& ScriptedOperator::WhenTrue(std::function<bool(VirtualPc&)> condition,
                                             const std::string& description) {
    steps_.push_back({description,
                      [condition](VirtualPc& pc, std::uint64_t) { return condition(pc); },
                      {},
                      nullptr});
    return *this;
}

ScriptedOperator& ScriptedOperator::React(std::function<Reaction(VirtualPc&)> react,
                                          const std::string& description) {
    // The step has no due condition; Act tests react first and returns, so the empty function is
    // never called.
    steps_.push_back({description, nullptr, {}, std::move(react)});
    return *this;
}

ScriptedOperator& ScriptedOperator::After(std::uint64_t micros) {
    steps_.push_back({"after " + std::to_string(micros) + " us",
                      [micros](VirtualPc&, std::uint64_t since) { return since >= micros; },
                      {},
                      nullptr});
    return *this;
}

ScriptedOperator& ScriptedOperator::AfterTicks(int ticks) {
    return After(std::uint64_t(ticks) * kTickMicros);
}

// The last step appended, which while a script is being built is not the one Act is waiting for.
ScriptedOperator::Step& ScriptedOperator::Current() {
    if (steps_.empty()) throw std::logic_error("an operator action needs a step: When or After");
    return steps_.back();
}

ScriptedOperator& ScriptedOperator::Type(const std::string& text) {
    Current().description += ", type \"" + text + "\"";
    Current().actions.push_back([text](VirtualPc& pc) { pc.Type(text); });
    return *this;
}

ScriptedOperator& ScriptedOperator::Press(pc::Word code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", code);
    Current().description += std::string(", press ") + hex;
    Current().actions.push_back([code](VirtualPc& pc) { pc.Press(code); });
    return *this;
}

ScriptedOperator& ScriptedOperator::Do(std::function<void(VirtualPc&)> action) {
    Current().description += ", act";
    Current().actions.push_back(std::move(action));
    return *this;
}

std::string ScriptedOperator::NextStep() const {
    return Done() ? std::string("(no step left)") : steps_[next_].description;
}

bool ScriptedOperator::Act(VirtualPc& pc) {
    if (Done()) return false;
    Step& step = steps_[next_];
    if (step.react) {
        Reaction reaction = step.react(pc);
        if (reaction == Reaction::kWait) return false;
        // Both kActed and kDone restart the clock, so an operator that keeps acting is not taken
        // for a stuck run; kWait leaves it running.
        lastStepMicros_ = pc.Micros();
        if (reaction == Reaction::kDone) ++next_;
        return true;
    }
    if (!step.due(pc, pc.Micros() - lastStepMicros_)) return false;
    // The step counts as taken before its actions run, so an action that asks NextStep hears about
    // the following one.
    ++next_;
    lastStepMicros_ = pc.Micros();
    for (auto& action : step.actions) action(pc);
    return true;
}

}  // namespace vpc
