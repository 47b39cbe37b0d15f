#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace apteka {

// Every failure of the program is one of these. The class name is what the
// last-chance box at start-up reports.
class Error : public std::exception {
public:
    // Not inlined, and the derived classes' constructors always are: the return
    // address is then the place that raised the error.
    [[gnu::noinline]] explicit Error(QString message)
        : message_(std::move(message)), utf8_(message_.toUtf8()),
          address_(__builtin_return_address(0)) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }
    virtual const char* className() const noexcept { return "Error"; }
    // Where in the program the error was raised, for the last-chance box.
    const void* address() const noexcept { return address_; }

private:
    QString message_;
    QByteArray utf8_;
    const void* address_;
};

// Raised by or on behalf of a data-access component; the component's name, when
// there is one, is already in front of the message as "name: message".
class DatabaseError : public Error {
public:
    [[gnu::always_inline]] explicit DatabaseError(QString message) : Error(std::move(message)) {}
    [[gnu::always_inline]] static DatabaseError forComponent(const QString& component,
                                                             const QString& message) {
        return DatabaseError(component.isEmpty() ? message
                                                 : component + QStringLiteral(": ") + message);
    }
    const char* className() const noexcept override { return "DatabaseError"; }
};

// A write refused because another program changed or deleted the record since it was read.
class RecordConflict : public DatabaseError {
public:
    [[gnu::always_inline]] explicit RecordConflict(QString message)
        : DatabaseError(std::move(message)) {}
};

// A text that does not convert to the wanted number.
class ConversionError : public Error {
public:
    [[gnu::always_inline]] explicit ConversionError(QString message) : Error(std::move(message)) {}
    const char* className() const noexcept override { return "ConversionError"; }
};

// A file that cannot be found, opened, read or written.
class FileError : public Error {
public:
    [[gnu::always_inline]] explicit FileError(QString message) : Error(std::move(message)) {}
    const char* className() const noexcept override { return "FileError"; }
};

// Ends an action without telling the user anything.
class Abort : public Error {
public:
    Abort() : Error(QString()) {}
    const char* className() const noexcept override { return "Abort"; }
};

} // namespace apteka
