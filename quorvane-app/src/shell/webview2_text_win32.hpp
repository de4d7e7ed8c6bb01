#pragma once
// What the Windows shell's parts that talk to WebView2 share: handlers that call a function,
// texts that the runtime allocated, and a failure's code as text.

#include <functional>
#include <string>
#include <utility>

#include <windows.h>

#include "com_object_win32.hpp"

namespace quorvane::shell {

// Text that WebView2 allocated for us, as UTF-8; the allocation is freed.
std::string take_text(LPWSTR text);

// A failure's code as the runtime documents it: "0x80004005".
std::string hresult_text(HRESULT result);

// A WebView2 completion or event handler that calls a function.
template <class Interface, const IID &Iid, class... Args>
class Callback final : public ComObject<Interface, Iid> {
  public:
    using Body = std::function<HRESULT(Args...)>;
    explicit Callback(Body body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

  private:
    Body body_;
};

template <class Interface, const IID &Iid, class... Args>
ComRef<Interface> callback(std::function<HRESULT(Args...)> body) {
    return ComRef<Interface>::adopt(new Callback<Interface, Iid, Args...>(std::move(body)));
}

} // namespace quorvane::shell
