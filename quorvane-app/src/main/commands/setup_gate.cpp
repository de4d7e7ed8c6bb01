/*
 * One shared atomic flag forms the gate: try_enter claims it by exchanging false for true, and the
 * turn it returns clears it on end or destruction. TurnEndingReply ends its turn before passing
 * either answer on.
 */
#include "commands/setup_gate.hpp"

#include <string>
#include <utility>

namespace quorvane {
namespace {

class TurnEndingReply final : public shell::Reply {
  public:
    TurnEndingReply(std::shared_ptr<shell::Reply> reply, SetupTurn turn)
        : reply_(std::move(reply)), turn_(std::move(turn)) {}

    void resolve(std::string json) override {
        turn_.end();
        reply_->resolve(std::move(json));
    }
    void reject(std::string text) override {
        turn_.end();
        reply_->reject(std::move(text));
    }

  private:
    std::shared_ptr<shell::Reply> reply_;
    SetupTurn turn_;
};

} // namespace

void SetupTurn::end() {
    if (running_) {
        // Exchanging the pointer for null makes a second end, or the destructor after end, do
        // nothing.
        std::exchange(running_, nullptr)->store(false);
    }
}

std::optional<SetupTurn> SetupGate::try_enter() const {
    bool idle = false;
    if (!running_->compare_exchange_strong(idle, true)) {
        return std::nullopt;
    }
    return SetupTurn(running_);
}

std::shared_ptr<shell::Reply> reply_ending_turn(std::shared_ptr<shell::Reply> reply,
                                                SetupTurn turn) {
    return std::make_shared<TurnEndingReply>(std::move(reply), std::move(turn));
}

} // namespace quorvane
