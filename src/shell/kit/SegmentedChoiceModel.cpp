/*
 * Keeps a choice's options, titles and selection, signalling real changes only. A selection set by
 * the owner and one clicked through choose() both emit selectionChanged, but only the click also
 * emits chosen.
 */
#include "shell/kit/SegmentedChoiceModel.h"

void SegmentedChoiceModel::setOptions(const QVariantList &options)
{
    if (options == m_options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
    // selectedIndex is computed from the options and notifies through this signal, so new options
    // can move it.
    Q_EMIT selectionChanged();
}

void SegmentedChoiceModel::setTitles(const QStringList &titles)
{
    if (titles == m_titles)
        return;
    m_titles = titles;
    Q_EMIT titlesChanged();
}

void SegmentedChoiceModel::setSelection(const QVariant &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

int SegmentedChoiceModel::selectedIndex() const
{
    return m_options.indexOf(m_selection);
}

void SegmentedChoiceModel::choose(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    const QVariant option = m_options.at(index);
    if (option == m_selection)
        return;
    m_selection = option;
    Q_EMIT selectionChanged();
    Q_EMIT chosen(option);
}
