// Owners for COM references and for the strings the runtime hands out, and our own COM objects
// for the runtime's completion and event callbacks.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace brenvale::webview2 {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference that the caller owns.
    explicit ComPtr(T* owned) : pointer_(owned) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    // A new reference to an object that the caller only borrows.
    [[nodiscard]] static ComPtr borrowed(T* pointer) {
        if (pointer != nullptr) pointer->AddRef();
        return ComPtr(pointer);
    }

    void reset() {
        if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
    }
    [[nodiscard]] T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out-parameter: the old reference is released first.
    T** out() {
        reset();
        return &pointer_;
    }

private:
    T* pointer_ = nullptr;
};

// Text that the runtime allocated with CoTaskMemAlloc, as UTF-16, freed here.
[[nodiscard]] inline std::wstring take_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::wstring copy(text);
    ::CoTaskMemFree(text);
    return copy;
}

// IUnknown for a COM object of ours that implements `Interface`: counted, and answering the
// interfaces that `answers` names. It starts with one reference, which its creator owns.
template <class Interface>
class Unknown : public Interface {
public:
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (::IsEqualIID(wanted, IID_IUnknown) || answers(wanted)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    Unknown() = default;
    virtual ~Unknown() = default;
    virtual bool answers(REFIID) { return false; }

private:
    std::atomic<ULONG> references_{1};
};

// A COM object that answers IUnknown and `Interface` (whose IID is `iid`) and forwards
// Invoke to a function. Its one starting reference is owned by the ComPtr that `make` gives.
template <class Interface, const GUID& iid, class... Arguments>
class Callback final : public Unknown<Interface> {
public:
    using Function = std::function<HRESULT(Arguments...)>;

    [[nodiscard]] static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>(new Callback(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return function_(arguments...); }

private:
    explicit Callback(Function function) : function_(std::move(function)) {}
    bool answers(REFIID wanted) override { return ::IsEqualIID(wanted, iid); }

    Function function_;
};

}  // namespace brenvale::webview2
