#pragma once
// A main frame around a stand-in view: a form holding the remote list with the view's five columns, and a
// command target that records what reaches it, greys what a test says and marks the list's view mode, as the
// real view does. Each frame uses a private registry file.

#include "desktop/MainFrame.h"
#include "helpers/TempRegistry.h"

#include "connection/ListCtrlEx.h"
#include "platform/CommandActions.h"
#include "platform/CommandIds.h"
#include "platform/CommandTarget.h"

#include <QAction>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace nsFrameTest
{

inline constexpr int kColumnWidths[] = {180, 110, 80, 80, 60};

class CRecordingTarget : public ICommandTarget
{
public:
    explicit CRecordingTarget(CListCtrlEx& list) : m_list(list) {}

    bool OnCommand(int nId) override
    {
        m_vReceived.push_back(nId);
        switch (nId)
        {
        case nsIds::Desktop::kViewIcons:
            m_list.SetViewMode(CListCtrlEx::kViewIcons);
            break;
        case nsIds::kViewList:
            m_list.SetViewMode(CListCtrlEx::kViewList);
            break;
        case nsIds::kViewDetails:
            m_list.SetViewMode(CListCtrlEx::kViewDetails);
            break;
        default:
            break;
        }
        return true;
    }

    void UpdateCommand(int nId, CCommandState& state) override
    {
        if (m_setDisabled.count(nId) != 0) state.fEnabled = false;
        const int nMode = m_list.GetViewMode();
        if (nId == nsIds::Desktop::kViewIcons) state.fChecked = nMode == CListCtrlEx::kViewIcons;
        if (nId == nsIds::kViewList) state.fChecked = nMode == CListCtrlEx::kViewList;
        if (nId == nsIds::kViewDetails) state.fChecked = nMode == CListCtrlEx::kViewDetails;
    }

    std::vector<int> m_vReceived;
    std::set<int> m_setDisabled;

private:
    CListCtrlEx& m_list;
};

// The frame with its stand-in view. The form and the list belong to the frame.
struct CFrameWithView
{
    CFrameWithView()
    {
        auto* pForm = new QWidget;
        auto* pLayout = new QVBoxLayout(pForm);
        pList = new CListCtrlEx(EProgramKind::Desktop, true, pForm);
        pLayout->addWidget(pList);
        const char* pszHeadings[] = {"Name", "Time", "Size", "Attributes", "Owner"};
        for (int nCol = 0; nCol < 5; ++nCol)
            pList->InsertColumn(nCol, QString::fromLatin1(pszHeadings[nCol]), Qt::AlignLeft, kColumnWidths[nCol]);
        pList->SetLayoutColumnCount(5);
        target = std::make_unique<CRecordingTarget>(*pList);
        frame.SetView(pForm, target.get(), pList);
    }

    // A missing action fails the test (GoogleTest reports the exception).
    QAction& Action(int nId) const
    {
        QAction* pAction = frame.Actions().Action(nId);
        if (pAction == nullptr) throw std::runtime_error("no action " + std::to_string(nId));
        return *pAction;
    }

    std::vector<int> ColumnWidths() const
    {
        std::vector<int> vWidths;
        for (int nCol = 0; nCol < 5; ++nCol)
            vWidths.push_back(pList->GetColumnWidth(nCol));
        return vWidths;
    }

    // Declared first: the frame's view calls the target until the frame is gone.
    std::unique_ptr<CRecordingTarget> target;
    CMainFrame frame;
    CListCtrlEx* pList = nullptr;
};

} // namespace nsFrameTest
