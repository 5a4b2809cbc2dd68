#include "StatusPanes.h"

#include "UiThread.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include <atomic>

namespace nsUi
{

namespace
{
std::atomic<IStatusPanes*> g_pPanes{nullptr};
}

void InstallStatusPanes(IStatusPanes* pPanes)
{
    g_pPanes.store(pPanes);
}

IStatusPanes* InstalledStatusPanes()
{
    return g_pPanes.load();
}

void SetStatusPaneText(int nPane, const QString& strText)
{
    if (IsUiThread())
    {
        if (IStatusPanes* p = g_pPanes.load()) p->SetPaneText(nPane, strText);
        return;
    }
    // The panes are looked up when the call arrives: they may have gone meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [nPane, strText]
        {
            if (IStatusPanes* p = g_pPanes.load()) p->SetPaneText(nPane, strText);
        },
        Qt::QueuedConnection);
}

} // namespace nsUi

CStatusBarPanes::CStatusBarPanes(QStatusBar& bar, const QStringList& strIndicators) : QObject(&bar)
{
    for (int n = 0; n < kPaneCount; ++n)
    {
        auto* pLabel = new QLabel(&bar);
        pLabel->setObjectName(QStringLiteral("pane%1").arg(n));
        // Server replies land here: their text is never taken for markup.
        pLabel->setTextFormat(Qt::PlainText);
        if (n == 0)
        {
            bar.addWidget(pLabel, 1);
            m_vPanes[n] = pLabel;
            continue;
        }
        // Numbers longer than the indicator texts would otherwise run into the next pane's words.
        const int nGap = pLabel->fontMetrics().horizontalAdvance(QStringLiteral("  "));
        pLabel->setContentsMargins(nGap, 0, nGap, 0);
        if (n == kListingNotePane)
        {
            // Right after pane 0, the one normal (not permanent) item.
            bar.insertPermanentWidget(1, pLabel);
            pLabel->hide();
        }
        else
        {
            if (n - 1 < strIndicators.size())
                pLabel->setMinimumWidth(pLabel->fontMetrics().horizontalAdvance(strIndicators[n - 1]) + 2 * nGap);
            bar.addPermanentWidget(pLabel);
        }
        m_vPanes[n] = pLabel;
    }
    nsUi::InstallStatusPanes(this);
}

CStatusBarPanes::~CStatusBarPanes()
{
    if (nsUi::InstalledStatusPanes() == this) nsUi::InstallStatusPanes(nullptr);
}

void CStatusBarPanes::SetPaneText(int nPane, const QString& strText)
{
    if (nPane < 0 || nPane >= kPaneCount || m_vPanes[nPane].isNull()) return;
    // One line, as high as the bar: a multi-line reply (a welcome banner) would otherwise push the bar up over
    // the window.
    QString strLine = strText;
    strLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    strLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    strLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_vPanes[nPane]->setText(strLine);
    if (nPane == kListingNotePane) m_vPanes[nPane]->setVisible(!strLine.isEmpty());
}

QString CStatusBarPanes::PaneText(int nPane) const
{
    if (nPane < 0 || nPane >= kPaneCount || m_vPanes[nPane].isNull()) return {};
    return m_vPanes[nPane]->text();
}
