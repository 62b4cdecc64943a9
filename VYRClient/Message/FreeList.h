// FreeList: the doubly linked list of released objects that the content store's caches
// keep, the most recently released at the head, so that the tail is the one released
// longest ago. The links are members of the objects themselves (named by the member
// pointers); the list owns nothing. Main thread only.
#pragma once

template <class T, T* T::*Next, T* T::*Previous, bool T::*OnList>
struct FreeList {
  static void AddToHead(T*& head, T*& tail, T* item) {
    item->*Previous = nullptr;
    item->*Next = head;
    if (head)
      head->*Previous = item;
    else
      tail = item;
    head = item;
    item->*OnList = true;
  }

  // Nothing when the item is not on the list.
  static void Extract(T*& head, T*& tail, T* item) {
    if (!(item->*OnList)) return;
    if (item->*Previous)
      (item->*Previous)->*Next = item->*Next;
    else
      head = item->*Next;
    if (item->*Next)
      (item->*Next)->*Previous = item->*Previous;
    else
      tail = item->*Previous;
    item->*Next = item->*Previous = nullptr;
    item->*OnList = false;
  }
};
