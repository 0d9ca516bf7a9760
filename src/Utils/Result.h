#pragma once
// Result values: the return value of an operation whose failure is expected.
//  - Utils::Result<TErrorType, c_captureLocation>: success, or an error that
//    holds a typed error value, a message, the source location and (when
//    c_captureLocation is true) the stack trace of the place that made it.
//    The caller tests it (true on success), reads the error, or turns it into
//    a fatal assert (Err().Assert) or an exception (Err().ThrowOnFail).
//  - Utils::ResultTx<TValue, TErrorType, c_captureLocation>: adds the value of
//    a successful operation; Utils::ResultT is the form that captures.
// The error text of TErrorType is the string itself for std::wstring, else
// the value's ToString() (any error type with `std::wstring ToString() const`
// can be used).
//
// A result is a plain value used by one thread at a time. Its error is
// immutable and shared by copies of the result and by exceptions made from
// it (atomic count), so copies may be handed to other threads.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/WidenBytes.h"

#include <boost/current_function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/make_shared.hpp>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Utils
{
    class ResultBase
    {
    public:
        // The error of a failed result.
        class IError : public IBasicInterface
        {
        public:
            // "UResult<type>: error[ 'msg'][ @ location][\n*Stack trace*\n...]"
            virtual std::wstring ToString() const = 0;
            virtual const std::wstring& Msg() const = 0;
            virtual const ESS::CppLocation& Location() const = 0;
            // Empty when the result does not capture stack traces.
            virtual const std::wstring& StackTrace() const = 0;
            // Fatal assert "Failed result[ 'text']\n" + ToString() at location.
            virtual void Assert(const ESS::CppLocation& location, const std::wstring& text) const = 0;
            // Throws the Exception of the result's own type with that text,
            // after recording its stack trace and running the exception hooks.
            virtual void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& text,
                                     const ResultBase& result) const = 0;
        };

        // True on success.
        explicit operator bool() const { return !m_error; }

        // The error; fatal on a success.
        const IError& Err() const;

    protected:
        ResultBase() = default;
        explicit ResultBase(boost::shared_ptr<const IError> error) : m_error(std::move(error)) {}

    private:
        friend class ResultException;

        boost::shared_ptr<const IError> m_error;    // null on success
    };

    // Base of the exceptions thrown by failed results; it shares the result's
    // error, so the error outlives the result.
    class ResultException : public ESS::Exception
    {
    public:
        ResultException(const std::wstring& msg, const ESS::CppLocation& location, const ResultBase& result)
            : ESS::Exception(msg, location), m_error(result.m_error)
        {
        }

        // The error of the result the exception was made from; null when that
        // result was a success.
        const ResultBase::IError* Error() const { return m_error.get(); }

    private:
        boost::shared_ptr<const ResultBase::IError> m_error;
    };

    namespace details
    {
        // The fixed locations of the result's own fatal checks.
        ESS::CppLocation ResultLocation(const char* function, int line);

        // The fatal assert of a misused result.
        [[noreturn]] void ResultHalt(const wchar_t* text, const ESS::CppLocation& location);

        // "UResult<" + formatted type + ">: " + errorText + [" '" msg "'"]
        // + [" @ " location] + ["\n*Stack trace*\n" stackTrace]
        std::wstring FormatResultError(const char* typeidName, const std::wstring& errorText,
                                       const std::wstring& msg, const ESS::CppLocation& location,
                                       const std::wstring& stackTrace);

        // "Failed result" + [" '" text "'"] + "\n" + errorText
        std::wstring MakeFailedResultMessage(const std::wstring& text, const std::wstring& errorText);
    }

    template<class TErrorType, bool c_captureLocation>
    class Result : public ResultBase
    {
        class ErrorImpl;

    public:
        class Exception;

        // Success.
        Result() = default;

        // A failure with the error value err, made at location.
        Result(const TErrorType& err, const ESS::CppLocation& location, const std::wstring& msg)
            : ResultBase(boost::make_shared<const ErrorImpl>(err, msg, location)),
              m_pError(&static_cast<const ErrorImpl&>(ResultBase::Err()))
        {
        }

        // The error value; fatal on a success.
        const TErrorType& Err() const
        {
            if (m_pError == nullptr)
            {
                details::ResultHalt(L"m_pError", details::ResultLocation(BOOST_CURRENT_FUNCTION, 239));
            }
            return m_pError->Value();
        }

    private:
        const ErrorImpl* m_pError = nullptr;    // the error that ResultBase owns
    };

    template<class TErrorType, bool c_captureLocation>
    class Result<TErrorType, c_captureLocation>::Exception : public ResultException
    {
    public:
        // The exception of a failed result: msg, location, the error value.
        Exception(const std::wstring& msg, const ESS::CppLocation& location, const TErrorType& err,
                  const ResultBase& result)
            : ResultException(msg, location, result), m_err(err)
        {
        }

        // No message, no location, no error value.
        explicit Exception(const ResultBase& result)
            : ResultException(std::wstring(), ESS::CppLocation(nullptr, nullptr, 0), result)
        {
        }

        // The stack trace of the caller, recorded as for any exception that
        // is not an assertion (it follows the provider's mode and the
        // thread's flag).
        static std::string CaptureStackTrace() requires c_captureLocation
        {
            Exception e{Result()};
            ESS::SetExceptionStackTrace(e);
            return e.StackTrace();
        }

        // The error value; empty when made without one.
        const boost::optional<TErrorType>& Err() const { return m_err; }

    private:
        boost::optional<TErrorType> m_err;
    };

    template<class TErrorType, bool c_captureLocation>
    class Result<TErrorType, c_captureLocation>::ErrorImpl : public ResultBase::IError
    {
    public:
        ErrorImpl(const TErrorType& err, const std::wstring& msg, const ESS::CppLocation& location)
            : m_err(err), m_msg(msg), m_location(location)
        {
            if constexpr (c_captureLocation)
            {
                m_stackTrace = WidenBytes(Exception::CaptureStackTrace());
            }
        }

        const TErrorType& Value() const { return m_err; }

        std::wstring ToString() const override
        {
            return details::FormatResultError(typeid(TErrorType).name(), ErrorText(), m_msg, m_location,
                                              m_stackTrace);
        }

        const std::wstring& Msg() const override { return m_msg; }
        const ESS::CppLocation& Location() const override { return m_location; }
        const std::wstring& StackTrace() const override { return m_stackTrace; }

        void Assert(const ESS::CppLocation& location, const std::wstring& text) const override
        {
            ESS::DoAssert(MakeMessage(text), location, true);
        }

        void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& text,
                         const ResultBase& result) const override
        {
            Exception e(MakeMessage(text), location, m_err, result);
            ESS::RaiseException(e);
        }

        std::wstring MakeMessage(const std::wstring& text) const
        {
            return details::MakeFailedResultMessage(text, ToString());
        }

    private:
        std::wstring ErrorText() const
        {
            if constexpr (std::is_same_v<TErrorType, std::wstring>)
            {
                return m_err;
            }
            else
            {
                return m_err.ToString();
            }
        }

        const TErrorType m_err;
        const std::wstring m_msg;
        const ESS::CppLocation m_location;
        std::wstring m_stackTrace;
    };

    template<class TValue, class TErrorType, bool c_captureLocation>
    class ResultTx : public Result<TErrorType, c_captureLocation>
    {
        using Base = Result<TErrorType, c_captureLocation>;

    public:
        // A success without a value (Val is fatal on it).
        ResultTx() = default;

        // A success with its value.
        ResultTx(const TValue& value) : m_value(value) {}
        ResultTx(TValue&& value) : m_value(std::move(value)) {}

        // The outcome of result (normally a failure) without a value.
        ResultTx(const Base& result) : Base(result) {}

        // A failure.
        ResultTx(const TErrorType& err, const ESS::CppLocation& location, const std::wstring& msg)
            : Base(err, location, msg)
        {
        }

        // The value; fatal on a failure, and on a success without a value.
        TValue& Val()
        {
            CheckSuccess(BOOST_CURRENT_FUNCTION);
            return m_value.get();
        }

        const TValue& Val() const
        {
            CheckSuccess(BOOST_CURRENT_FUNCTION);
            return m_value.get();
        }

        TValue& operator*() { return Val(); }
        const TValue& operator*() const { return Val(); }

    private:
        void CheckSuccess(const char* function) const
        {
            if (!*this)
            {
                this->ResultBase::Err().Assert(details::ResultLocation(function, 414), std::wstring());
            }
        }

        boost::optional<TValue> m_value;    // set on success
    };

    template<class TValue, class TErrorType>
    using ResultT = ResultTx<TValue, TErrorType, true>;
}
