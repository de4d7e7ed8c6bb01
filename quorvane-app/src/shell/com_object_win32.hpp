#pragma once
// COM objects of our own (the web view's handlers, and the test fake's stand-ins for the SDK's
// objects): reference counting and QueryInterface for one interface, and a held reference.

#include <windows.h>

#include <atomic>
#include <utility>

namespace quorvane::shell {

// One COM object of Interface, whose identifier is Iid; deleted with its last reference. The
// count is atomic: the other side may release a reference from a thread of its own.
template <class Interface, const IID &Iid> class ComObject : public Interface {
  public:
    ComObject() = default;
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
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
    std::atomic<ULONG> references_{1};
};

// Owns one COM reference: released when the holder goes.
template <class T> class ComRef {
  public:
    ComRef() = default;
    // Takes a reference the caller already owns.
    static ComRef adopt(T *owned) {
        ComRef ref;
        ref.ptr_ = owned;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T *borrowed) {
        if (borrowed != nullptr) {
            borrowed->AddRef();
        }
        return adopt(borrowed);
    }
    ComRef(const ComRef &other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr) {
            ptr_->AddRef();
        }
    }
    ComRef(ComRef &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComRef &operator=(ComRef other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComRef() {
        if (ptr_ != nullptr) {
            ptr_->Release();
        }
    }
    T *get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Releases what is held and gives the out-parameter that a call fills with a new reference.
    T **put() {
        *this = ComRef();
        return &ptr_;
    }
    // Hands out a new reference through an out-parameter, as T or as an interface T implements.
    template <class Out = T> HRESULT copy_to(Out **out) const {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = ptr_;
        if (ptr_ != nullptr) {
            ptr_->AddRef();
        }
        return S_OK;
    }

  private:
    T *ptr_ = nullptr;
};

} // namespace quorvane::shell
