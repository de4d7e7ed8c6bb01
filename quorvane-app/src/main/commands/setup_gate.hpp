#pragma once
// One temperature set-up at a time: each asks for elevation, downloads and runs an installer, so
// a second call while one runs is answered at once instead of starting another.

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "shell.hpp"

namespace quorvane {

inline constexpr std::string_view setup_already_running_answer = "Setup is already running.";

// Held while a set-up runs; ending it (or dropping it) lets the next one in.
class SetupTurn {
  public:
    explicit SetupTurn(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
    SetupTurn(SetupTurn &&) noexcept = default;
    SetupTurn &operator=(SetupTurn &&) = delete;
    SetupTurn(const SetupTurn &) = delete;
    SetupTurn &operator=(const SetupTurn &) = delete;
    ~SetupTurn() { end(); }

    void end();

  private:
    std::shared_ptr<std::atomic<bool>> running_;
};

// Copies share one gate.
class SetupGate {
  public:
    // The turn when no set-up runs; nothing while one does.
    std::optional<SetupTurn> try_enter() const;

  private:
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// The reply of a set-up call: the turn ends just before the answer goes out, so a call that
// follows the answer is let in.
std::shared_ptr<shell::Reply> reply_ending_turn(std::shared_ptr<shell::Reply> reply,
                                                SetupTurn turn);

} // namespace quorvane
