// What a pool job has to tell a window reaches the window's thread: its
// result with everything the job wrote, its failure, or the news that it was
// dropped unrun. A call to a receiver destroyed first is discarded, on the
// receiver's thread, without running.

#include "deliver/Deliver.h"

#include <QtTest>

#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

enum class End { Result, Failure, Dropped };

// Records on which thread it was destroyed.
struct Witness
{
    explicit Witness(std::thread::id *where) : destroyedOn(where) {}
    std::thread::id *destroyedOn;
    ~Witness() { *destroyedOn = std::this_thread::get_id(); }
};

} // namespace

Q_DECLARE_METATYPE(End)

class TestDeliver : public QObject
{
    Q_OBJECT

private slots:
    void eachEndOnMainThread_data();
    void eachEndOnMainThread();
    void receiverGone();
};

void TestDeliver::eachEndOnMainThread_data()
{
    QTest::addColumn<End>("end");
    QTest::newRow("result") << End::Result;
    QTest::newRow("failure") << End::Failure;
    QTest::newRow("dropped") << End::Dropped;
}

void TestDeliver::eachEndOnMainThread()
{
    QFETCH(End, end);
    const std::thread::id main = std::this_thread::get_id();
    QObject receiver;
    pool::Queue queue;

    std::thread::id workedOn, heardOn;
    bool heard = false;
    long long sum = -1;
    QString failure;
    pool::CancelToken token;
    if (end == End::Dropped)
        token.cancel();

    queue.post(deliver::job(
        &receiver,
        [&, end]() -> deliver::Delivery {
            workedOn = std::this_thread::get_id();
            if (end == End::Failure)
                throw std::runtime_error("no room");
            // Written on the pool's thread, read on the receiver's.
            auto values = std::make_shared<std::vector<long long>>(100000);
            std::iota(values->begin(), values->end(), 1);
            return [&, values] {
                heardOn = std::this_thread::get_id();
                sum = std::accumulate(values->begin(), values->end(), 0LL);
                heard = true;
            };
        },
        [&](const QString &message) {
            heardOn = std::this_thread::get_id();
            failure = message;
            heard = true;
        },
        [&] {
            heardOn = std::this_thread::get_id();
            heard = true;
        },
        token));

    QTRY_VERIFY(heard);
    QVERIFY(heardOn == main);
    switch (end) {
    case End::Result:
        QVERIFY(workedOn != main && workedOn != std::thread::id());
        QCOMPARE(sum, 100000LL * 100001 / 2);
        break;
    case End::Failure:
        QCOMPARE(failure, QStringLiteral("no room"));
        break;
    case End::Dropped:
        QVERIFY(workedOn == std::thread::id());
        break;
    }
}

void TestDeliver::receiverGone()
{
    const std::thread::id main = std::this_thread::get_id();
    auto receiver = std::make_unique<QObject>();
    bool ran = false;
    std::thread::id destroyedOn;
    {
        pool::Queue queue;
        queue.post(deliver::job(receiver.get(), [&]() -> deliver::Delivery {
            return [&ran, witness = std::make_shared<Witness>(&destroyedOn)] {
                ran = true;
            };
        }));
        queue.wait();
    }
    // The call is posted and waits in the event queue; its receiver goes first.
    QVERIFY(destroyedOn == std::thread::id());
    receiver.reset();
    QVERIFY(destroyedOn == main);
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

QTEST_MAIN(TestDeliver)
#include "tst_deliver.moc"
