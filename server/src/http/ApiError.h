#pragma once

#include <QString>

#include <exception>

// An answer other than success, carried out of a handler: the status and the Portuguese text
// that becomes the `message` of the JSON error body.
class ApiError : public std::exception
{
public:
    ApiError(int status, QString message) : m_status(status), m_message(std::move(message)) {}

    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return "ApiError"; }

    static ApiError badRequest(const QString &m) { return {400, m}; }
    static ApiError unauthorized(const QString &m) { return {401, m}; }
    static ApiError forbidden(const QString &m) { return {403, m}; }
    static ApiError notFound(const QString &m) { return {404, m}; }
    static ApiError conflict(const QString &m) { return {409, m}; }
    static ApiError tooLarge(const QString &m) { return {413, m}; }
    static ApiError tooManyRequests(const QString &m) { return {429, m}; }

private:
    int m_status;
    QString m_message;
};
