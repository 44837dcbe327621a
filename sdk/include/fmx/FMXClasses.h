// C++ classes over the host's calculation interface.
//
// Each class owns exactly one host object and frees it in its destructor, so an
// exception that leaves a function still frees everything the function made.
// Objects that the host hands in (arguments, the result value, a result's locale)
// are wrapped as borrowed views and never freed here.
//
// After every host call the error record is read: code 1 throws std::bad_alloc,
// code 2 throws std::exception. Nothing in this header catches.
#ifndef FMX_FMXCLASSES_H
#define FMX_FMXCLASSES_H

#include <fmx/FMXCalls.h>

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace fmx {

using errcode = FMX_ErrorCode;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using uint16 = uint16_t;
using uint32 = uint32_t;

// One error record per host call; check() raises the record's code.
class Call {
public:
    FMX_ErrorRecord* operator&() { return &record_; }
    void check() const {
        if (record_.code == FMX_ErrorNoMemory) throw std::bad_alloc();
        if (record_.code == FMX_ErrorFailure) throw std::exception();
    }

private:
    FMX_ErrorRecord record_{1, 0};
};

// Runs a host call with a fresh error record and raises its code.
template <typename F> auto host(F&& f) {
    Call c;
    if constexpr (std::is_void_v<decltype(f(&c))>) {
        f(&c);
        c.check();
    } else {
        auto value = f(&c);
        c.check();
        return value;
    }
}

// Owns a host object of type T, or borrows one that the host owns.
template <typename T, void (*Delete)(T*, FMX_ErrorRecord*)> class Handle {
public:
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)), owned_(other.owned_) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (owned_ && ptr_ != nullptr) {
            FMX_ErrorRecord record{1, 0};
            Delete(ptr_, &record); // a destructor must not throw
        }
    }
    T* get() const { return ptr_; }

protected:
    Handle(T* ptr, bool owned) : ptr_(ptr), owned_(owned) {}

private:
    T* ptr_;
    bool owned_;
};

class Text : public Handle<FMX_Text, FM_Text_Delete> {
public:
    Text() : Handle(host([](FMX_ErrorRecord* e) { return FM_Text_Constructor1(e); }), true) {}
    static Text borrow(const FMX_Text* text) { return Text(const_cast<FMX_Text*>(text)); }

    enum Encoding { kEncoding_Native = FMX_EncodingNative, kEncoding_UTF8 = FMX_EncodingUTF8 };

    void Assign(const char* bytes, int32 encoding = kEncoding_Native) {
        host([&](FMX_ErrorRecord* e) { FM_Text_Assign(get(), bytes, encoding, e); });
    }
    void AssignWithLength(const char* bytes, uint32 length, int32 encoding = kEncoding_Native) {
        host([&](FMX_ErrorRecord* e) { FM_Text_AssignWithLength(get(), bytes, length, encoding, e); });
    }
    void AssignWide(const wchar_t* wide) {
        host([&](FMX_ErrorRecord* e) { FM_Text_AssignWide(get(), wide, e); });
    }
    void AssignUnicode(const uint16* units) {
        host([&](FMX_ErrorRecord* e) { FM_Text_AssignUnicode(get(), units, e); });
    }
    uint32 GetSize() const {
        return host([&](FMX_ErrorRecord* e) { return FM_Text_GetSize(get(), e); });
    }
    void GetUnicode(uint16* buffer, uint32 start, uint32 count) const {
        host([&](FMX_ErrorRecord* e) { FM_Text_GetUnicode(get(), buffer, start, count, e); });
    }
    void SetText(const Text& source, uint32 start = 0, uint32 count = FMX_TextToEnd) {
        host([&](FMX_ErrorRecord* e) { FM_Text_SetText(get(), source.get(), start, count, e); });
    }
    void AppendText(const Text& source, uint32 start = 0, uint32 count = FMX_TextToEnd) {
        host([&](FMX_ErrorRecord* e) { FM_Text_AppendText(get(), source.get(), start, count, e); });
    }
    void Uppercase() {
        host([&](FMX_ErrorRecord* e) { FM_Text_Uppercase(get(), e); });
    }
    bool operator==(const Text& other) const {
        return host([&](FMX_ErrorRecord* e) { return FM_Text_operatorEQ(get(), other.get(), e); });
    }
    uint32 Find(const Text& what, uint32 start) const {
        return host([&](FMX_ErrorRecord* e) { return FM_Text_Find(get(), what.get(), start, e); });
    }
    void DeleteText(uint32 start, uint32 count = FMX_TextToEnd) {
        host([&](FMX_ErrorRecord* e) { FM_Text_DeleteText(get(), start, count, e); });
    }

private:
    explicit Text(FMX_Text* borrowed) : Handle(borrowed, false) {}
};

class FixPt : public Handle<FMX_FixPt, FM_FixPt_Delete> {
public:
    explicit FixPt(int32 value = 0, int32 precision = 16)
        : Handle(host([&](FMX_ErrorRecord* e) { return FM_FixPt_Constructor1(value, precision, e); }), true) {}
    void AssignInt(int32 value) {
        host([&](FMX_ErrorRecord* e) { FM_FixPt_AssignInt(get(), value, e); });
    }
    void AssignDouble(double value) {
        host([&](FMX_ErrorRecord* e) { FM_FixPt_AssignDouble(get(), value, e); });
    }
    int32 AsLong() const {
        return host([&](FMX_ErrorRecord* e) { return FM_FixPt_AsLong(get(), e); });
    }
};

class DateTime : public Handle<FMX_DateTime, FM_DateTime_Delete> {
public:
    DateTime() : Handle(host([](FMX_ErrorRecord* e) { return FM_DateTime_Constructor1(e); }), true) {}
    errcode SetNormalizedDate(int16 month, int16 day, int16 year) {
        return host([&](FMX_ErrorRecord* e) { return FM_DateTime_SetNormalizedDate1(get(), month, day, year, e); });
    }
    errcode SetNormalizedTime(int64 hour, int16 minute, int16 second, int32 microsecond = 0) {
        return host([&](FMX_ErrorRecord* e) {
            return FM_DateTime_SetNormalizedTime1(get(), hour, minute, second, microsecond, e);
        });
    }
};

class Locale : public Handle<FMX_Locale, FM_Locale_Delete> {
public:
    explicit Locale(int32 type = 1)
        : Handle(host([&](FMX_ErrorRecord* e) { return FM_Locale_Constructor1(type, e); }), true) {}
    static Locale borrow(const FMX_Locale* locale) { return Locale(const_cast<FMX_Locale*>(locale)); }

private:
    explicit Locale(FMX_Locale* borrowed) : Handle(borrowed, false) {}
};

class QuadChar : public Handle<FMX_QuadChar, FM_QuadChar_Delete> {
public:
    QuadChar(char c0, char c1, char c2, char c3)
        : Handle(host([&](FMX_ErrorRecord* e) { return FM_QuadChar_Constructor2(c0, c1, c2, c3, e); }), true) {}
};

// The result value of a call, or one argument: owned by the host.
class Data {
public:
    explicit Data(FMX_Data* data) : data_(data) {}
    explicit Data(const FMX_Data* data) : data_(const_cast<FMX_Data*>(data)) {}
    FMX_Data* get() const { return data_; }

    Locale GetLocale() const {
        return Locale::borrow(host([&](FMX_ErrorRecord* e) { return FM_Data_GetLocale(data_, e); }));
    }
    errcode SetAsText(const Text& text, const Locale& locale, int32 kind = FMX_KindText) {
        return host([&](FMX_ErrorRecord* e) { return FM_Data_SetAsText(data_, text.get(), locale.get(), kind, e); });
    }
    errcode SetAsNumber(const FixPt& number, int32 kind = FMX_KindNumber) {
        return host([&](FMX_ErrorRecord* e) { return FM_Data_SetAsNumber(data_, number.get(), kind, e); });
    }
    errcode SetAsTimeStamp(const DateTime& dt, int32 kind = FMX_KindTimeStamp) {
        return host([&](FMX_ErrorRecord* e) { return FM_Data_SetAsTimeStamp(data_, dt.get(), kind, e); });
    }

private:
    FMX_Data* data_;
};

// The argument vector of a call: owned by the host.
class DataVect {
public:
    explicit DataVect(const FMX_DataVect* args) : args_(args) {}
    uint32 Size() const {
        return host([&](FMX_ErrorRecord* e) { return FM_DataVect_Size(args_, e); });
    }
    Text AtAsText(uint32 index) const {
        return Text::borrow(host([&](FMX_ErrorRecord* e) { return FM_DataVect_AtAsText(args_, index, e); }));
    }
    Data At(uint32 index) const {
        return Data(host([&](FMX_ErrorRecord* e) { return FM_DataVect_At(args_, index, e); }));
    }

private:
    const FMX_DataVect* args_;
};

// The expression environment of a call, and the registry.
class ExprEnv {
public:
    explicit ExprEnv(const FMX_ExprEnv* env) : env_(env) {}
    const FMX_ExprEnv* get() const { return env_; }

    static errcode RegisterExternalFunction(const QuadChar& id, int16 functionId, const Text& name,
                                            const Text& prototype, int16 minArgs, int16 maxArgs, uint32 flags,
                                            FMX_ExternalFunction handler) {
        return host([&](FMX_ErrorRecord* e) {
            return FM_ExprEnv_RegisterExternalFunction(id.get(), functionId, name.get(), prototype.get(), minArgs,
                                                       maxArgs, flags, handler, e);
        });
    }
    static errcode RegisterExternalFunctionEx(const QuadChar& id, int16 functionId, const Text& name,
                                              const Text& prototype, const Text& description, int16 minArgs,
                                              int16 maxArgs, uint32 flags, FMX_ExternalFunction handler) {
        return host([&](FMX_ErrorRecord* e) {
            return FM_ExprEnv_RegisterExternalFunctionEx(id.get(), functionId, name.get(), prototype.get(),
                                                         description.get(), minArgs, maxArgs, flags, handler, e);
        });
    }
    static errcode RegisterScriptStep(const QuadChar& id, int16 functionId, const Text& name, const Text& definition,
                                      const Text& description, uint32 flags, FMX_ExternalFunction handler) {
        return host([&](FMX_ErrorRecord* e) {
            return FM_ExprEnv_RegisterScriptStep(id.get(), functionId, name.get(), definition.get(), description.get(),
                                                 flags, handler, e);
        });
    }
    static errcode UnRegisterExternalFunction(const QuadChar& id, int16 functionId) {
        return host([&](FMX_ErrorRecord* e) { return FM_ExprEnv_UnRegisterExternalFunction(id.get(), functionId, e); });
    }
    static errcode UnRegisterScriptStep(const QuadChar& id, int16 functionId) {
        return host([&](FMX_ErrorRecord* e) { return FM_ExprEnv_UnRegisterScriptStep(id.get(), functionId, e); });
    }

private:
    const FMX_ExprEnv* env_;
};

// The C++ form of a registered function. Declare one as
// `fmx::ExternalFunctionType name;` and define it with the signature written out.
using ExternalFunctionType = errcode(int16 functionId, const ExprEnv& env, const DataVect& args, Data& result);
using ExternalFunction = ExternalFunctionType*;

// Adapts a C++ function to the C form the registry takes. Exceptions pass through
// to the host, as the host expects.
template <ExternalFunction F>
FMX_ErrorCode adapt(int16_t functionId, const FMX_ExprEnv* env, const FMX_DataVect* args, FMX_Data* result) {
    ExprEnv e(env);
    DataVect a(args);
    Data r(result);
    return F(functionId, e, a, r);
}

} // namespace fmx

#endif // FMX_FMXCLASSES_H
