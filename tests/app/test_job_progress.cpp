// The status-bar sign of a running job, read from its progress lines, through whole jobs
// against a server on 127.0.0.1 that holds its answers until the test lets them go.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include "app/job_progress.h"
#include "app/zimbrel.h"
#include "tests/fixtures/dialogs.h"
#include "tests/fixtures/gates.h"
#include "tests/fixtures/test_server.h"

using zimbrel::app::LinkStep;
using OptionalStep = std::optional<LinkStep>;
Q_DECLARE_METATYPE(OptionalStep)

class JobProgressTest : public QObject {
    Q_OBJECT

    zimbrel::testing::TestServer server_;
    zimbrel::testing::Gates gates_;

    static zimbrel::app::JobProgress* progress(const Zimbrel& w) { return w.findChild<zimbrel::app::JobProgress*>(); }

private slots:
    void initTestCase() {
        // /held?gate=NAME: a page with two links, each of them held by a gate of its own.
        server_.server().Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            gates_.wait(req.get_param_value("gate"));
            res.set_content("<a href=\"/held?gate=link1\">one</a><a href=\"/held?gate=link2\">two</a>",
                            "text/html; charset=utf-8");
        });
        server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<p>gone</p>", "text/html");
        });
        server_.start();
    }

    void cleanup() { gates_.open_all(); }

    void link_steps_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<OptionalStep>("step");
        QTest::newRow("a followed link") << "Following link 3/10: http://127.0.0.1/a" << OptionalStep(LinkStep{3, 10});
        QTest::newRow("the start of link following") << "Following links (depth: 2)..." << OptionalStep();
        QTest::newRow("a deeper level") << "Following links at depth 2 (3 new)..." << OptionalStep();
        QTest::newRow("only at the start of a line")
            << "Error on http://h/x: Following link 1/2: y" << OptionalStep();
        QTest::newRow("a fetch") << "Fetching http://127.0.0.1/a..." << OptionalStep();
    }
    void link_steps() {
        QFETCH(QString, line);
        QFETCH(OptionalStep, step);
        QCOMPARE(zimbrel::app::link_step(line), step);
    }

    // Busy while the page is fetched, the seconds counting, link i/n while links are
    // followed, gone when the job ends.
    void through_a_job_that_follows_links() {
        Zimbrel window;
        window.show();
        zimbrel::app::JobProgress* shown = progress(window);
        QVERIFY(shown);
        QVERIFY(!shown->isVisible());

        window.url_input->setText(server_.url("/held?gate=page"));
        window.selector_input->setText(QStringLiteral("a"));
        window.follow_links_check->setChecked(true);
        window.delay_spin->setValue(0);
        window.start_button->click();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->bar()->maximum(), 0);
        QCOMPARE(shown->elapsed()->text(), QStringLiteral("0 s"));
        QTRY_COMPARE_WITH_TIMEOUT(shown->elapsed()->text(), QStringLiteral("1 s"), 3000);
        QCOMPARE(shown->bar()->maximum(), 0);

        QVERIFY(!shown->step()->isVisible());
        gates_.open("page");
        QTRY_COMPARE(shown->step()->text(), QStringLiteral("link 1/2"));
        QVERIFY(shown->step()->isVisible());
        QCOMPARE(shown->bar()->maximum(), 2);
        QCOMPARE(shown->bar()->value(), 1);
        gates_.open("link1");
        QTRY_COMPARE(shown->step()->text(), QStringLiteral("link 2/2"));
        QCOMPARE(shown->bar()->value(), 2);
        gates_.open("link2");
        QTRY_VERIFY(!shown->isVisible());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Complete - 6 results"));

        // The next job starts busy and from 0 again.
        window.follow_links_check->setChecked(false);
        window.start_button->click();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->bar()->maximum(), 0);
        QVERIFY(!shown->step()->isVisible());
        QCOMPARE(shown->elapsed()->text(), QStringLiteral("0 s"));
        QTRY_VERIFY(!shown->isVisible());
    }

    void until_next_second_data() {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("wait");
        QTest::newRow("at the start") << qint64(0) << 1000;
        QTest::newRow("just after") << qint64(1) << 999;
        QTest::newRow("just before") << qint64(999) << 1;
        QTest::newRow("on a whole second") << qint64(3000) << 1000;
        QTest::newRow("a late tick") << qint64(4270) << 730;
    }
    // The count is brought up to date on each whole second of the job, not a second after
    // the last update.
    void until_next_second() {
        QFETCH(qint64, elapsed);
        QFETCH(int, wait);
        QCOMPARE(zimbrel::app::until_next_second(elapsed), wait);
        QCOMPARE(zimbrel::app::elapsed_text(elapsed + wait), QStringLiteral("%1 s").arg(elapsed / 1000 + 1));
    }

    // The right side of the status bar: the same gap between the selector's count, the
    // bar and each of its words, and the words on the bar's middle line.
    void status_bar_is_evenly_spaced() {
        Zimbrel window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* feedback = window.status_bar->findChild<QLabel*>(QStringLiteral("selection_feedback"));
        feedback->setText(QStringLiteral("3 matches on the last fetched page"));
        feedback->show();
        zimbrel::app::JobProgress* shown = progress(window);
        shown->start();
        shown->on_progress_line(QStringLiteral("Following link 1/2: http://h/"));
        QTRY_VERIFY(shown->step()->isVisible());
        QTest::qWait(50);
        const auto in_bar = [&](QWidget* widget) { return QRect(widget->mapTo(window.status_bar, QPoint()), widget->size()); };
        const QList<QRect> parts{in_bar(feedback), in_bar(shown->bar()), in_bar(shown->step()), in_bar(shown->elapsed())};
        for (qsizetype i = 1; i < parts.size(); ++i) {
            QCOMPARE(parts[i].left() - parts[i - 1].right() - 1, zimbrel::app::kStatusSpacing);
            QVERIFY2(std::abs(parts[i].center().y() - parts[0].center().y()) <= 1,
                     qPrintable(QStringLiteral("%1: %2 / %3").arg(i).arg(parts[i].center().y()).arg(parts[0].center().y())));
        }
        // Each label's text sits on its own middle line.
        for (QLabel* label : {shown->step(), shown->elapsed()}) QVERIFY(label->alignment() & Qt::AlignVCenter);
        shown->finish();
    }

    void gone_after_a_failed_job() {
        Zimbrel window;
        window.show();
        zimbrel::testing::BoxAnswerer answerer;
        window.url_input->setText(server_.url("/missing"));
        window.selector_input->setText(QStringLiteral("p"));
        window.start_button->click();
        QVERIFY(progress(window)->isVisible());
        QTRY_COMPARE(answerer.seen.size(), 1);
        QTRY_VERIFY(!progress(window)->isVisible());
        QCOMPARE(window.status_bar->currentMessage(), QStringLiteral("Error"));
    }
};

QTEST_MAIN(JobProgressTest)
#include "test_job_progress.moc"
