#pragma once
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

// The About window's content: name and version, what the speech recognition runs on, the
// libraries this build uses with their licences, links to the product's pages and a notice.
class AboutView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize fixedSize{400, 540};

    struct Library
    {
        QString name;
        QString maker;
        QString licence;
    };

    explicit AboutView(QWidget *parent = nullptr);

    // "1.2.0 (1)" style: the version and build, each with its fallback when absent or empty.
    static QString versionText(const std::optional<QString> &version, const std::optional<QString> &build);
    // The version this program was built as (the project version of the build).
    static QString buildVersion();
    // The application's version (QCoreApplication::applicationVersion), when set, and the build
    // number the build gave (the commit count of its checkout), when it had one.
    static std::optional<QString> applicationVersion();
    static std::optional<QString> applicationBuild();
    // The two credited rows, and the line that names the other libraries of this build.
    static QList<Library> libraries();
    static QString otherLibrariesNotice();
    // FFmpeg's licence as the linked build reports it.
    static QString ffmpegLicence();
};
