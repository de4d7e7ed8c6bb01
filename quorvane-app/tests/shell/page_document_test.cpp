#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "page_document.hpp"

namespace quorvane::shell {
namespace {

using View = std::shared_ptr<int>;

// An answer made for the document that a view showed goes to that view while the document is
// still there, and nowhere once a navigation, reload or rebuild replaced it or the view went.
TEST(PageDocument, AnAnswerReachesOnlyTheDocumentThatAsked) {
    const View first = std::make_shared<int>(1);
    const View second = std::make_shared<int>(2);
    struct Case {
        const char *name;
        std::function<void(PageDocument<View> &)> then;
        // The view that the first document's answer reaches, and the current one's.
        const View *asking;
        const View *current;
    };
    const Case cases[] = {
        {"nothing happened", [](PageDocument<View> &) {}, &first, &first},
        {"a navigation or reload", [](PageDocument<View> &d) { d.renew(); }, nullptr, &first},
        {"the view released", [](PageDocument<View> &d) { d.release(); }, nullptr, nullptr},
        {"rebuilt in a new view",
         [&second](PageDocument<View> &d) {
             d.release();
             d.show(second);
         },
         nullptr, &second},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageDocument<View> document;
        EXPECT_EQ(document.view_for(document.generation()), nullptr) << "no view yet";
        document.show(first);
        const std::uint64_t asked = document.generation();
        c.then(document);
        const auto reached = [](const View *view) { return view == nullptr ? View() : *view; };
        EXPECT_EQ(reached(document.view_for(asked)), c.asking ? *c.asking : View());
        EXPECT_EQ(reached(document.view_for(document.generation())),
                  c.current ? *c.current : View());
    }
}

} // namespace
} // namespace quorvane::shell
