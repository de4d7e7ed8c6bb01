#pragma once
// Moving the calling thread to one logical processor for a per-processor register read.

#include <cstdint>
#include <optional>

namespace quorvane {

class ProcessorAffinity {
  public:
    virtual ~ProcessorAffinity() = default;
    // Pins the calling thread to logical processor index; false when the system refused.
    virtual bool pin(std::uint32_t index) = 0;
    // The logical processor the calling thread runs on now.
    virtual std::uint32_t current_processor() = 0;
    // Puts back the affinity that the last successful pin replaced.
    virtual void restore() = 0;
};

// The calling thread's affinity through the system.
class ThreadAffinity final : public ProcessorAffinity {
  public:
    bool pin(std::uint32_t index) override;
    std::uint32_t current_processor() override;
    void restore() override;

  private:
    std::optional<std::uint64_t> previous_;
};

// Logical processors that the system reports when the core topology cannot be read.
std::uint32_t system_processor_count();

} // namespace quorvane
