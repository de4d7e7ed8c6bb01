/*
 * Drives register_helper_service, teardown, run_setup and quote_command_line_argument without a
 * real service manager or file system. SetupFixture builds a SetupPlatform whose callbacks each
 * append a line to FakeServices::events. The callbacks open the manager, find the helper, name the
 * target, trust a folder, copy, place, remove the copy and sleep. FakeManager and FakeService log
 * their calls to the same list, including the close in each destructor. Every test compares that
 * list, so it pins both which steps run and their order, while the switches in FakeServices decide
 * which step fails and what each state query answers.
 */
#include "setup/service_setup.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "support/joined_lines.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

using testing::joined;

using namespace std::chrono_literals;

// Short names for the service states the scripted queries answer with.
constexpr std::uint32_t running = service_state_running;
constexpr std::uint32_t stopped = service_state_stopped;

// A service manager that records every call as a line of text. Query answers are scripted per
// service; the last answer repeats.
struct FakeServices {
    // When false, the manager callback returns nullptr, which register_helper_service and teardown
    // report as AdminRequired.
    bool grants_manager = true;
    bool has_old_service = false;
    // Answers for the earlier service, taken front first; the last one repeats. It must hold at
    // least one answer whenever has_old_service is set, since query_state reads front() unchecked.
    std::deque<std::optional<std::uint32_t>> old_states;
    bool create_fails = false;
    // The created service's answer to every query: stopped makes set-up call start, running does
    // not.
    std::optional<std::uint32_t> new_state = stopped;
    bool start_fails = false;
    bool copy_fails = false;
    bool place_fails = false;
    // Makes the folder-trust callback answer false even for the target's own folder.
    bool folder_untrusted = false;
    std::vector<std::string> events;
};

// One service handle. old_ picks the scripted answers of the earlier service or the fixed answer
// of the new one. The destructor logs "close service", so the list shows where set-up lets the
// handle go.
class FakeService final : public ControlledService {
  public:
    FakeService(FakeServices &system, bool old) : system_(system), old_(old) {}
    ~FakeService() override { system_.events.push_back("close service"); }
    std::optional<std::uint32_t> query_state() override {
        system_.events.push_back("query");
        if (!old_) {
            return system_.new_state;
        }
        // With {running, running, running, stopped} the queries return running three times, then
        // stopped on every later query.
        const std::optional<std::uint32_t> state = system_.old_states.front();
        if (system_.old_states.size() > 1) {
            system_.old_states.pop_front();
        }
        return state;
    }
    bool stop() override {
        system_.events.push_back("stop");
        return true;
    }
    bool remove() override {
        system_.events.push_back("delete");
        return true;
    }
    bool start() override {
        system_.events.push_back("start");
        return !system_.start_fails;
    }

  private:
    FakeServices &system_;
    bool old_;
};

class FakeManager final : public ServiceManager {
  public:
    explicit FakeManager(FakeServices &system) : system_(system) {}
    ~FakeManager() override { system_.events.push_back("close manager"); }
    // Logs the access value set-up asks for. It hands back a handle to the earlier service only
    // when has_old_service is set, and nullptr otherwise.
    std::unique_ptr<ControlledService> open_helper(std::uint32_t access) override {
        system_.events.push_back("open service " + std::to_string(access));
        if (!system_.has_old_service) {
            return nullptr;
        }
        return std::make_unique<FakeService>(system_, true);
    }
    std::unique_ptr<ControlledService>
    create_helper(const HelperServiceDefinition &definition) override {
        system_.events.push_back("create " + definition.binary_path + " " +
                                 std::to_string(definition.access));
        if (system_.create_fails) {
            return nullptr;
        }
        return std::make_unique<FakeService>(system_, false);
    }

  private:
    FakeServices &system_;
};

// Access values compared against what set-up passes to open_helper and create_helper; open_old is
// the event line for opening the earlier service.
constexpr std::uint32_t removal_access = 0x10000 | 0x20 | 0x4;
constexpr std::uint32_t new_service_access = 0x4 | 0x10 | 0x2;
const std::string open_old = "open service " + std::to_string(removal_access);

struct SetupFixture : ::testing::Test {
    testing::ScratchFolder folder{"service-setup"};
    FakeServices services;
    // The target's folder name holds a space, so the registered binary path must come out quoted.
    std::filesystem::path source = folder.path() / "build" / "quorvane-service";
    std::filesystem::path target =
        folder.path() / "Program Files" / "Quorvane" / "quorvane-service";
    // When set, the helper-path callback returns this error instead of source.
    std::optional<SetupError> helper_missing;

    // The lambdas fill SetupPlatform's members in declaration order, so their order here must
    // follow the struct's.
    SetupPlatform platform() {
        return SetupPlatform{
            [this](std::uint32_t access) -> std::unique_ptr<ServiceManager> {
                services.events.push_back("open manager " + std::to_string(access));
                if (!services.grants_manager) {
                    return nullptr;
                }
                return std::make_unique<FakeManager>(services);
            },
            [this]() -> std::expected<std::filesystem::path, SetupError> {
                if (helper_missing) {
                    return std::unexpected(*helper_missing);
                }
                return source;
            },
            [this] { return target; },
            [this](const std::filesystem::path &folder) {
                return folder == target.parent_path() && !services.folder_untrusted;
            },
            [this](const std::filesystem::path &from, const std::filesystem::path &to) {
                // A copy from or to any other paths logs "copy elsewhere" and fails the event
                // comparison.
                services.events.push_back(from == source && to == target ? "copy"
                                                                         : "copy elsewhere");
                return !services.copy_fails;
            },
            [this](const std::filesystem::path &copy) {
                services.events.push_back(copy == target ? "place" : "place elsewhere");
                return !services.place_fails;
            },
            [this](const std::filesystem::path &copy) {
                services.events.push_back(copy == target ? "remove copy" : "remove elsewhere");
            },
            [this](std::chrono::milliseconds pause) {
                services.events.push_back("sleep " + std::to_string(pause.count()));
            },
        };
    }

    // For example: create "<scratch>/Program Files/Quorvane/quorvane-service" followed by
    // new_service_access in decimal.
    std::string create_line() const {
        return "create \"" + target.string() + "\" " + std::to_string(new_service_access);
    }
};

// Each poll is "sleep 150" then "query"; polls(3) gives six events. With with_final_query false
// the last query is left off, giving five.
std::vector<std::string> polls(int count, bool with_final_query = true) {
    std::vector<std::string> events;
    for (int i = 0; i < count; ++i) {
        events.push_back("sleep 150");
        if (with_final_query || i + 1 < count) {
            events.push_back("query");
        }
    }
    return events;
}

TEST_F(SetupFixture, WithoutAnEarlierServiceCopiesRegistersAndStarts) {
    EXPECT_TRUE(register_helper_service(platform()).has_value());
    // Here open_old finds nothing, so nothing is stopped or deleted before the copy is placed.
    // "sleep 600" follows the start.
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"open manager 3", "copy", open_old, "place", create_line(),
                                        "query", "start", "sleep 600", "close service",
                                        "close manager"}));
}

// The new copy is written first; the earlier service is stopped and deleted only then, before
// the copy takes the old one's place.
TEST_F(SetupFixture, AnEarlierServiceIsStoppedAndDeletedAfterTheCopyIsWrittenBeforeItIsPlaced) {
    services.has_old_service = true;
    // The first query sees running and leads to the stop. The polls then read running, running,
    // stopped, which is three polls before the delete.
    services.old_states = {running, running, running, stopped};
    EXPECT_TRUE(register_helper_service(platform()).has_value());
    EXPECT_EQ(services.events,
              joined({{"open manager 3", "copy", open_old, "query", "stop"},
                      polls(3),
                      {"delete", "close service", "sleep 400", "place", create_line(), "query",
                       "start", "sleep 600", "close service", "close manager"}}));
}

// A copy that cannot be written (a full disk, a file size limit) leaves the earlier service as
// it was.
TEST_F(SetupFixture, ACopyThatCannotBeWrittenLeavesTheEarlierServiceAlone) {
    services.has_old_service = true;
    services.old_states = {running};
    services.copy_fails = true;
    const auto result = register_helper_service(platform());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), SetupError::HelperNotFound);
    // No open_old appears: the earlier service is never opened, and the failed copy is reported as
    // HelperNotFound.
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"open manager 3", "copy", "close manager"}));
}

TEST_F(SetupFixture, AnEarlierServiceThatNeverStopsIsStillDeletedAndItsLockedCopyFails) {
    services.has_old_service = true;
    // The single answer running repeats forever. The polls end after 20 rounds, and the test
    // expects the delete and the failed place after them.
    services.old_states = {running};
    services.place_fails = true;
    const auto result = register_helper_service(platform());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), SetupError::HelperNotFound);
    EXPECT_EQ(services.events,
              joined({{"open manager 3", "copy", open_old, "query", "stop"},
                      polls(20),
                      {"delete", "close service", "sleep 400", "place", "close manager"}}));
}

TEST_F(SetupFixture, AStoppedOrUnqueryableEarlierServiceIsDeletedWithoutAStop) {
    // An empty optional stands for a query that fails. Both answers lead straight to the delete,
    // and only the first seven events are compared.
    for (const std::optional<std::uint32_t> state :
         {std::optional(stopped), std::optional<std::uint32_t>()}) {
        services.events.clear();
        services.has_old_service = true;
        services.old_states = {state};
        EXPECT_TRUE(register_helper_service(platform()).has_value());
        const std::vector<std::string> start(services.events.begin(), services.events.begin() + 7);
        EXPECT_EQ(start, (std::vector<std::string>{"open manager 3", "copy", open_old, "query",
                                                   "delete", "close service", "sleep 400"}));
    }
}

TEST_F(SetupFixture, AServiceThatLosesItsStatusWhileStoppingEndsThePolls) {
    services.has_old_service = true;
    // The second query finds no state, so one poll is enough and the delete follows at once.
    services.old_states = {running, std::nullopt};
    EXPECT_TRUE(register_helper_service(platform()).has_value());
    const std::vector<std::string> start(services.events.begin(), services.events.begin() + 9);
    EXPECT_EQ(start, (std::vector<std::string>{"open manager 3", "copy", open_old, "query", "stop",
                                               "sleep 150", "query", "delete", "close service"}));
}

// Each case starts from a fresh FakeServices and no helper error, so no switch leaks from one case
// into the next.
TEST_F(SetupFixture, FailuresStopRegistrationWithTheirKind) {
    struct Case {
        const char *name;
        std::function<void(SetupFixture &)> arrange;
        SetupError expected;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"no helper beside the program",
         [](SetupFixture &f) { f.helper_missing = SetupError::HelperNotFound; },
         SetupError::HelperNotFound,
         {}},
        {"no administrator rights",
         [](SetupFixture &f) { f.services.grants_manager = false; },
         SetupError::AdminRequired,
         {"open manager 3"}},
        // Refused before the old service is touched.
        {"a folder that cannot be trusted",
         [](SetupFixture &f) {
             // An earlier service is set up only to show it is left alone: the expected events
             // hold nothing but opening and closing the manager.
             f.services.folder_untrusted = true;
             f.services.has_old_service = true;
             f.services.old_states = {running};
         },
         SetupError::HelperNotFound,
         {"open manager 3", "close manager"}},
        {"registration refused",
         [](SetupFixture &f) { f.services.create_fails = true; },
         SetupError::NotRegistered,
         {"open manager 3", "copy", open_old, "place", create_line(), "close manager"}},
        // The registered service stays: nothing deletes it.
        {"start fails",
         [](SetupFixture &f) { f.services.start_fails = true; },
         SetupError::ServiceNotStarted,
         {"open manager 3", "copy", open_old, "place", create_line(), "query", "start",
          "close service", "close manager"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // services is reset before arrange runs, because arrange changes the new value.
        services = FakeServices{};
        helper_missing.reset();
        c.arrange(*this);
        const auto result = register_helper_service(platform());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(services.events, c.events);
    }
}

TEST_F(SetupFixture, ARunningNewServiceIsNotStartedAgain) {
    // The query after create already sees running, so neither start nor "sleep 600" appears.
    services.new_state = running;
    EXPECT_TRUE(register_helper_service(platform()).has_value());
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"open manager 3", "copy", open_old, "place", create_line(),
                                        "query", "close service", "close manager"}));
}

TEST_F(SetupFixture, RunningFromTheInstalledPlaceMakesNoCopy) {
    // The helper already sits at the target, so the test expects no copy and no place, and no
    // folder made for the target.
    source = target;
    EXPECT_TRUE(register_helper_service(platform()).has_value());
    EXPECT_EQ(std::count(services.events.begin(), services.events.end(), "copy"), 0);
    EXPECT_EQ(std::count(services.events.begin(), services.events.end(), "place"), 0);
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

TEST_F(SetupFixture, TeardownRemovesServiceThenCopy) {
    services.has_old_service = true;
    // Tear-down opens the manager with a different access value than registration. It removes the
    // copy only after the delete and "sleep 400".
    services.old_states = {running, stopped};
    EXPECT_TRUE(teardown(platform()).has_value());
    EXPECT_EQ(services.events,
              (std::vector<std::string>{"open manager 1", open_old, "query", "stop", "sleep 150",
                                        "query", "delete", "close service", "sleep 400",
                                        "remove copy", "close manager"}));
}

TEST_F(SetupFixture, TeardownWithoutRightsChangesNothing) {
    services.grants_manager = false;
    const auto result = teardown(platform());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), SetupError::AdminRequired);
    // Only the failed manager open is logged; the service and the copy are not touched.
    EXPECT_EQ(services.events, (std::vector<std::string>{"open manager 1"}));
}

// In each case the registration callback counts its calls. The expected code is
// ServiceNotRegistered when registration runs and fails, and when_registered otherwise. For
// example, Declined never registers and gives SetupDeclined whichever way registration would go.
TEST(RunSetup, MapsTheDriverOutcomeToTheExitCodeAndRegistersOnlyWhereItShould) {
    struct Case {
        std::optional<InstallerError> driver;
        bool registers;
        SetupExit when_registered;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, SetupExit::Success},
        {InstallerError::InstallerFailed, true, SetupExit::Success},
        {InstallerError::AlreadyInstalled, true, SetupExit::Success},
        {InstallerError::Declined, false, SetupExit::SetupDeclined},
        {InstallerError::DownloadFailed, false, SetupExit::DriverNotInstalled},
        {InstallerError::WriteFailed, false, SetupExit::DriverNotInstalled},
        {InstallerError::NotAnInstaller, false, SetupExit::DriverNotInstalled},
        {InstallerError::Unsigned, false, SetupExit::DriverNotInstalled},
        {InstallerError::NotStarted, false, SetupExit::DriverNotInstalled},
    };
    for (const Case &c : cases) {
        // Each driver outcome runs twice, with registration working and failing, so cases that
        // never register must give the same code both times.
        for (const bool registration_works : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << "driver kind " << (c.driver ? static_cast<int>(*c.driver) : -1)
                         << ", registration works " << registration_works);
            int registrations = 0;
            const SetupExit code = run_setup(
                [&]() -> std::expected<void, InstallerError> {
                    if (c.driver) {
                        return std::unexpected(*c.driver);
                    }
                    return {};
                },
                [&]() -> std::expected<void, SetupError> {
                    ++registrations;
                    if (!registration_works) {
                        return std::unexpected(SetupError::NotRegistered);
                    }
                    return {};
                });
            EXPECT_EQ(registrations, c.registers ? 1 : 0);
            const SetupExit expected = c.registers && !registration_works
                                           ? SetupExit::ServiceNotRegistered
                                           : c.when_registered;
            EXPECT_EQ(code, expected);
        }
    }
}

// Expected quoting of one command-line argument. An argument with no space, tab, newline or
// vertical tab stays unquoted. Otherwise it is wrapped in quotes, with each quote escaped and
// backslashes doubled only before a quote: a\\"b becomes "a\\\\\"b", and a trailing backslash is
// doubled before the closing quote.
TEST(CommandLineQuoting, QuotesByWindowsRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(C:\Programs\Quorvane\quorvane-service.exe)",
         R"(C:\Programs\Quorvane\quorvane-service.exe)"},
        {R"(C:\Program Files\Quorvane\quorvane-service.exe)",
         R"("C:\Program Files\Quorvane\quorvane-service.exe")"},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"a\vb", "\"a\vb\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        // Backslashes are doubled only before a quote, the closing one included.
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(C:\a b\)", R"("C:\a b\\")"},
        {R"(\\server\share dir\x)", R"("\\server\share dir\x")"},
    };
    for (const auto &[argument, quoted] : cases) {
        EXPECT_EQ(quote_command_line_argument(argument), quoted) << argument;
    }
}

} // namespace
} // namespace quorvane
