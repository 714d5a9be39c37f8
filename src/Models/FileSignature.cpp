/*
 * Fills the signature from stat(); any failure, a missing file included, gives exists false and
 * all zeros.
 */
#include "FileSignature.h"

#include <QFile>

#include <sys/stat.h>

FileSignature FileSignature::of(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}
