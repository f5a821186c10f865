#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>

// The child named `name`; a missing one ends the test with a clear failure.
template <typename T>
T* Child(const QObject* parent, const QString& name) {
  T* child = parent->findChild<T*>(name);
  if (child == nullptr)
    throw std::runtime_error("no child named " + name.toStdString());
  return child;
}
