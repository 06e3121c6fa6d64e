#include <QtTest>

#include "platform/linux/FreedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const long pageSize = sysconf(_SC_PAGESIZE);
constexpr int pages = 64;

// Whether each page of [address, address + count pages) is in this process's page tables.
QList<bool> presentPages(const void *address, int count)
{
    QList<bool> present;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return present;
    for (int i = 0; i < count; ++i) {
        quint64 entry = 0;
        const off_t at = off_t((quintptr(address) / quintptr(pageSize) + quintptr(i)) * sizeof entry);
        if (::pread(fd, &entry, sizeof entry, at) != ssize_t(sizeof entry))
            break;
        present.append((entry >> 63) & 1);
    }
    ::close(fd);
    return present;
}

// Reads one byte of each page in [first, last), so it is faulted in.
int touch(const char *data, int first, int last)
{
    int sum = 0;
    for (int page = first; page < last; ++page)
        sum += static_cast<const volatile char *>(data)[page * pageSize];
    return sum;
}

} // namespace

class TestFreedMemory : public QObject
{
    Q_OBJECT

    QTemporaryFile m_file;

    // Each page of the file starts with its own number.
    char pageByte(int page) const { return char('A' + page % 26); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_file.open());
        QByteArray content(pages * pageSize, '.');
        for (int page = 0; page < pages; ++page)
            content[qsizetype(page * pageSize)] = pageByte(page);
        QCOMPARE(m_file.write(content), content.size());
        QVERIFY(m_file.flush());
    }

    // Pages read while the part lived are dropped; those resident before stay; the file's
    // content reads back unchanged afterwards. The kernel may itself reclaim a page at any
    // moment (proactive reclaim runs on some machines), so a page that should have stayed is
    // looked for over a few rounds: a fault of ours drops it in every round.
    void dropsOnlyThePagesBroughtInSince()
    {
        bool keptTheEarlierPages = false;
        for (int round = 0; round < 5 && !keptTheEarlierPages; ++round) {
            auto *data = static_cast<char *>(
                ::mmap(nullptr, pages * pageSize, PROT_READ, MAP_PRIVATE, m_file.handle(), 0));
            QVERIFY(data != MAP_FAILED);
            touch(data, 0, 16);
            const ResidentFilePages before = ResidentFilePages::now();
            // A read maps its neighbours too (the kernel's fault-around): those count as
            // resident before as well.
            const QList<bool> residentBefore = presentPages(data, pages);
            QCOMPARE(residentBefore.size(), pages);
            QVERIFY(before.residentBytes() > 0);
            touch(data, 16, 48);

            const qint64 dropped = ResidentFilePages::dropSince(before);

            const QList<bool> present = presentPages(data, pages);
            QCOMPARE(present.size(), pages);
            keptTheEarlierPages = true;
            for (int page = 0; page < pages; ++page) {
                if (!residentBefore.at(page))
                    QVERIFY2(!present.at(page), qPrintable(QStringLiteral("page %1 kept").arg(page)));
                else if (!present.at(page))
                    keptTheEarlierPages = false;
            }
            QVERIFY(!residentBefore.at(47)); // the case shows something
            QVERIFY(dropped > 0);
            for (int page = 0; page < pages; ++page)
                QCOMPARE(data[page * pageSize], pageByte(page));
            ::munmap(data, pages * pageSize);
        }
        QVERIFY2(keptTheEarlierPages, "the pages resident before were dropped too");
    }

    // A page the process changed is its own copy, not the file's: it is never dropped, in a
    // writable mapping or in one made read-only after the change (as the loader does with
    // relocated data).
    void keepsPagesTheProcessChanged()
    {
        const ResidentFilePages before = ResidentFilePages::now();
        auto *writable = static_cast<char *>(
            ::mmap(nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_file.handle(), 0));
        auto *sealed = static_cast<char *>(
            ::mmap(nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_file.handle(), 0));
        QVERIFY(writable != MAP_FAILED && sealed != MAP_FAILED);
        writable[3 * pageSize] = '#';
        sealed[5 * pageSize] = '%';
        touch(sealed, 6, 10);
        QCOMPARE(::mprotect(sealed, pages * pageSize, PROT_READ), 0);

        ResidentFilePages::dropSince(before);

        QCOMPARE(writable[3 * pageSize], '#');
        QCOMPARE(sealed[5 * pageSize], '%');
        // The sealed mapping's pages that were only read are the file's: those go.
        QCOMPARE(presentPages(sealed, pages).mid(6, 4), QList<bool>(4, false));
        QCOMPARE(sealed[7 * pageSize], pageByte(7));
        ::munmap(writable, pages * pageSize);
        ::munmap(sealed, pages * pageSize);
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
