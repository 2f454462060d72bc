// The operator at the virtual PC's keyboard: a list of steps, each "when the
// screen shows this (or after this much time), type these keys, or change the
// bench". The virtual PC asks it at every idle point; it takes one step at a
// time, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace vpc {

class VirtualPc;

class ScriptedOperator {
   public:
    // A step taken once the screen shows the text.
    ScriptedOperator& When(const std::string& screenText);
    // A step taken once the condition holds.
    ScriptedOperator& WhenTrue(std::function<bool(VirtualPc&)> condition,
                               const std::string& description);
    // A step taken this long (virtual time) after the previous step.
    ScriptedOperator& After(std::uint64_t micros);
    ScriptedOperator& AfterTicks(int ticks);

    // An operator that looks at the screen at every idle point and decides
    // there: a step that stays current while the function answers kActed
    // (it typed or changed something) or kWait, and ends on kDone.
    enum class Reaction { kWait, kActed, kDone };
    ScriptedOperator& React(std::function<Reaction(VirtualPc&)> react,
                            const std::string& description);

    // What the current step does; several actions run in order.
    ScriptedOperator& Type(const std::string& text);
    ScriptedOperator& Press(pc::Word code);
    ScriptedOperator& Do(std::function<void(VirtualPc&)> action);

    bool Done() const { return next_ == steps_.size(); }
    std::size_t StepsTaken() const { return next_; }
    std::string NextStep() const;   // a description of the step waited for

    // Takes the next step when it is due; true when one was taken.
    bool Act(VirtualPc& pc);
    std::uint64_t LastStepMicros() const { return lastStepMicros_; }

   private:
    struct Step {
        std::string description;
        std::function<bool(VirtualPc&, std::uint64_t sincePrevious)> due;
        std::vector<std::function<void(VirtualPc&)>> actions;
        std::function<Reaction(VirtualPc&)> react;
    };
    Step& Current();

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::uint64_t lastStepMicros_ = 0;
};

}  // namespace vpc
