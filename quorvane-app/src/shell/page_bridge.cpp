/*
 * Holds the page-side bridge script as one raw string constant.
 */
#include "page_bridge.hpp"

namespace quorvane::shell {

// The script takes a channel that the shell defined earlier, or else wraps WebKit's message
// handler so that each reply's JSON text is parsed, with unparsable text giving null. invoke sends
// args as {} when they are undefined or null, and turns any rejection into its message text.
// window.quorvane is frozen and non-configurable, so later page script cannot replace it. The
// mousedown listener runs in the capture phase, so it sees presses before the page's own handlers;
// on a drag start it prevents the default action and posts a drag message whose failure is
// ignored.
const std::string_view page_bridge_script = R"js((() => {
  // A shell whose webview has no script channel with replies defines one first, taken here.
  // WebKit's handler answers with the reply's JSON text, parsed here: building the value on the
  // shell's side costs its UI thread far more than the page's own parse.
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.quorvane;
  const parsed = (text) => {
    try {
      return JSON.parse(text);
    } catch (error) {
      return null;
    }
  };
  const channel = window.__quorvaneChannel || (handler && {
    postMessage: (message) => handler.postMessage(message).then(parsed),
  });
  delete window.__quorvaneChannel;
  const post = (message) => channel ? channel.postMessage(message)
      : Promise.reject("the shell is not reachable");
  const invoke = (name, args) => post({
    kind: "invoke",
    name: String(name),
    args: args === undefined || args === null ? {} : args,
  }).catch((error) => {
    throw (error && typeof error.message === "string") ? error.message : String(error);
  });
  Object.defineProperty(window, "quorvane", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });

  const clickable = "a,button,input,select,textarea,label,summary,[role=button],[onclick]";
  const dragStartsAt = (target) => {
    let node = target;
    let passedClickable = false;
    while (node && node.nodeType === Node.ELEMENT_NODE) {
      if (node.hasAttribute("data-drag-region")) {
        const deep = node.getAttribute("data-drag-region") === "deep";
        if (node === target) return true;
        return deep && !passedClickable;
      }
      if (node.matches(clickable)) passedClickable = true;
      node = node.parentElement;
    }
    return false;
  };
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!dragStartsAt(event.target)) return;
    event.preventDefault();
    post({ kind: "drag" }).catch(() => {});
  }, true);
})();
)js";

} // namespace quorvane::shell
