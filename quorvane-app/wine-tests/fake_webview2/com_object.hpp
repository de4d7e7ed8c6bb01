#pragma once
// Reference counting and QueryInterface for the fake's COM objects, each of which implements one
// interface of the WebView2 SDK.

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace quorvane::fake_webview2 {

// An interface identifier from its registry form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (the SDK
// header declares the identifiers but a MinGW build has no library that defines them).
consteval GUID guid(std::string_view text) {
    auto hex = [&](std::size_t at, std::size_t digits) {
        std::uint64_t value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            const char c = text[i];
            value =
                value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return value;
    };
    GUID id{};
    id.Data1 = static_cast<std::uint32_t>(hex(0, 8));
    id.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    id.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    id.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    id.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (std::size_t i = 0; i < 6; ++i) {
        id.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    }
    return id;
}

// One COM object of Interface, whose identifier is Iid; deleted with its last reference.
template <class Interface, const GUID &Iid> class ComObject : public Interface {
  public:
    ComObject() = default;
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Iid)) {
            *out = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    ULONG references_ = 1;
};

// A held reference: released when the holder goes.
template <class T> class ComRef {
  public:
    ComRef() = default;
    // Takes a reference the caller already owns.
    static ComRef adopt(T *p) {
        ComRef ref;
        ref.p_ = p;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T *p) {
        if (p != nullptr) {
            p->AddRef();
        }
        return adopt(p);
    }
    ComRef(const ComRef &other) : p_(other.p_) {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    ComRef &operator=(ComRef other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComRef() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands out a new reference through an out-parameter, as T or as an interface T implements.
    template <class Out = T> HRESULT copy_to(Out **out) const {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = p_;
        if (p_ != nullptr) {
            p_->AddRef();
        }
        return S_OK;
    }

  private:
    T *p_ = nullptr;
};

} // namespace quorvane::fake_webview2
