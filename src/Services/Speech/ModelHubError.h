#pragma once
#include <QString>

#include <stdexcept>

// Failures of a model-hub download, passed on unchanged by the download and speech services.
// what() is the same text as localizedDescription(), in UTF-8.
class ModelHubError : public std::runtime_error
{
public:
    enum class Case {
        unknownModel,  // no file of the hub belongs to this model id
        httpStatus,    // the hub answered with a status other than 200
        network,       // transport failure or transfer time-out
        incomplete,    // fewer bytes arrived than the hub announced
        cancelled,
        fileSystem,    // the file or its folder could not be written
    };

    ModelHubError(Case c, const QString &detail = {});
    Case errorCase() const { return m_case; }
    QString localizedDescription() const;

private:
    static QString describe(Case c, const QString &detail);

    Case m_case;
    QString m_detail;
};
