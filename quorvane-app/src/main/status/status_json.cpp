/*
 * Serializes a Status into the JSON object the page reads. Each record type has a visit_fields
 * overload that passes each key with its field, in the order listed. RecordWriter::object walks
 * those pairs, writing the separating commas, the quoted keys and the values. Its write overloads
 * cover strings, unsigned integers, Tier, floats, doubles, booleans, optionals (null when empty)
 * and vectors of records (arrays of objects, one nested object per element). The output's key
 * order is therefore the order of the visit calls, and a field that is left out of those lists is
 * absent from the JSON.
 */
#include "status/status_json.hpp"

#include <string_view>

#include "status/json_text.hpp"

namespace quorvane {
namespace {

// Each record lists its fields in declared order; one writer below serves all of them.

template <typename Visit> void visit_fields(const Finding &f, Visit &&visit) {
    visit("kind", f.kind);
    visit("severity", f.severity);
    visit("detail", f.detail);
    visit("basis", f.basis);
    visit("cause", f.cause);
    visit("action", f.action);
}

template <typename Visit> void visit_fields(const TempZone &z, Visit &&visit) {
    visit("label", z.label);
    visit("celsius", z.celsius);
    visit("band", z.band);
}

template <typename Visit> void visit_fields(const Culprit &c, Visit &&visit) {
    visit("name", c.name);
    visit("cpu", c.cpu);
    visit("memory_mb", c.memory_mb);
    visit("is_container", c.is_container);
    visit("limit_mb", c.limit_mb);
}

template <typename Visit> void visit_fields(const HistoryPoint &p, Visit &&visit) {
    visit("utilization", p.utilization);
    visit("cpu", p.cpu);
    visit("memory", p.memory);
    visit("io", p.io);
    // This tier goes to the Tier overload of write and is emitted as a number, unlike Status's
    // tier, which is a string.
    visit("tier", p.tier);
}

template <typename Visit> void visit_fields(const Status &s, Visit &&visit) {
    visit("tier", s.tier);
    visit("brand", s.brand);
    visit("cores", s.cores);
    visit("threads", s.threads);
    visit("base_mhz", s.base_mhz);
    visit("tdp_watts", s.tdp_watts);
    visit("mhz", s.mhz);
    visit("logical", s.logical);
    visit("utilization", s.utilization);
    visit("watts", s.watts);
    visit("ctdp_min_watts", s.ctdp_min_watts);
    visit("queue", s.queue);
    visit("available_mb", s.available_mb);
    visit("total_mb", s.total_mb);
    visit("hard_faults", s.hard_faults);
    visit("disk_ms", s.disk_ms);
    visit("disk_queue", s.disk_queue);
    visit("stall_cpu", s.stall_cpu);
    visit("stall_memory", s.stall_memory);
    visit("stall_io", s.stall_io);
    visit("verdicts", s.verdicts);
    visit("driver", s.driver);
    visit("reason", s.reason);
    visit("history", s.history);
    visit("running", s.running);
    visit("temp_available", s.temp_available);
    visit("temp_offerable", s.temp_offerable);
    visit("temp_zones", s.temp_zones);
    visit("temp_reason", s.temp_reason);
}

class RecordWriter {
  public:
    explicit RecordWriter(std::string &out) : out_(out) {}

    // Used both for the top-level Status and, through the vector overload, for each nested record;
    // first keeps a comma from being written before the first key.
    template <typename Record> void object(const Record &record) {
        out_ += '{';
        bool first = true;
        // The generic lambda chooses the write overload from each field's static type, so a field
        // type with no overload fails to compile.
        visit_fields(record, [&](std::string_view key, const auto &value) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            append_json_string(out_, key);
            out_ += ':';
            write(value);
        });
        out_ += '}';
    }

  private:
    void write(const std::string &text) { append_json_string(out_, text); }
    void write(std::uint32_t value) { append_json_unsigned(out_, value); }
    // The Tier's underlying value is narrowed to uint8 and then widened to uint64 for writing.
    void write(Tier tier) { append_json_unsigned(out_, static_cast<std::uint8_t>(tier)); }
    void write(float value) { append_json_number(out_, value); }
    void write(double value) { append_json_number(out_, value); }
    void write(bool value) { out_ += value ? "true" : "false"; }

    // An empty optional of any type becomes null; a present one goes to the overload for its
    // contained type.
    template <typename T> void write(const std::optional<T> &value) {
        if (value) {
            write(*value);
        } else {
            out_ += "null";
        }
    }

    // Every vector here holds records, so each element is written as an object, and an empty
    // vector gives [].
    template <typename Record> void write(const std::vector<Record> &list) {
        out_ += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                out_ += ',';
            }
            object(list[i]);
        }
        out_ += ']';
    }

    std::string &out_;
};

} // namespace

// The writer appends to out, which is returned once the single top-level object has closed.
std::string serialize_status(const Status &status) {
    std::string out;
    RecordWriter(out).object(status);
    return out;
}

} // namespace quorvane
