/*
 * Holds the page-side script that turns chrome.webview messages into promise-returning calls,
 * joined with the bridge script for registration. Each postMessage tags its message with a fresh
 * integer id and keeps the promise's settlers and a 10 s rejection timer under it. An answer with
 * that id clears the timer. A working answer leaves the call open with no deadline, an error
 * answer rejects, and anything else resolves, a missing value as null.
 */
#include "webview_channel.hpp"

#include "page_bridge.hpp"

namespace quorvane::shell {

// The deadline stands in for an answer that the shell could not post: the page asks again every
// 2 s, and calls that never settle would pile up.
const std::string_view webview_channel_script = R"js((() => {
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const answerLimitMs = 10000;
  const pending = new Map();
  let next = 1;
  const giveUp = (id) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    call.reject(new Error("the program did not answer"));
  };
  view.addEventListener("message", (event) => {
    const answer = event.data;
    if (!answer || typeof answer.id !== "number" || !pending.has(answer.id)) return;
    const call = pending.get(answer.id);
    clearTimeout(call.timer);
    if (answer.working === true) return;
    pending.delete(answer.id);
    if (typeof answer.error === "string") call.reject(new Error(answer.error));
    else call.resolve(answer.value === undefined ? null : answer.value);
  });
  Object.defineProperty(window, "__quorvaneChannel", {
    configurable: true,
    value: Object.freeze({
      postMessage: (message) => new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject, timer: setTimeout(() => giveUp(id), answerLimitMs) });
        try {
          view.postMessage(Object.assign({}, message, { id }));
        } catch (error) {
          clearTimeout(pending.get(id).timer);
          pending.delete(id);
          throw error;
        }
      }),
    }),
  });
})();
)js";

// Channel first, so the bridge script finds __quorvaneChannel already defined.
std::string webview_document_script() {
    return std::string(webview_channel_script) + std::string(page_bridge_script);
}

} // namespace quorvane::shell
