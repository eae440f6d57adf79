#include "rovend/reorderqueue.h"

#include <cstdlib>

static bool gt_16(uint64_t a, uint64_t b) {
  return seq_num_16_gt(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
}
static bool lt_16(uint64_t a, uint64_t b) {
  return seq_num_16_lt(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
}
static uint64_t add_16(uint64_t a, uint64_t b) {
  return seq_num_16_add(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
}
static bool gt_32(uint64_t a, uint64_t b) {
  return seq_num_32_gt(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}
static bool lt_32(uint64_t a, uint64_t b) {
  return seq_num_32_lt(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}
static uint64_t add_32(uint64_t a, uint64_t b) {
  return seq_num_32_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

RovendErrorCode rovend_reorder_queue_init(rovend_reorder_queue_t *queue, size_t size_exp, uint64_t seq_num_start,
                                          rovend_reorder_queue_seq_num_cmp seq_num_gt,
                                          rovend_reorder_queue_seq_num_cmp seq_num_lt,
                                          rovend_reorder_queue_seq_num_add seq_num_add) {
  queue->size_exp = size_exp % 32;
  queue->begin = seq_num_start;
  queue->count = 0;
  queue->seq_num_gt = seq_num_gt;
  queue->seq_num_lt = seq_num_lt;
  queue->seq_num_add = seq_num_add;
  queue->drop_strategy = ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN;
  queue->drop_cb = nullptr;
  queue->drop_cb_user = nullptr;
  queue->queue = static_cast<rovend_reorder_queue_entry_t *>(
      calloc(static_cast<size_t>(rovend_reorder_queue_size(queue)), sizeof(rovend_reorder_queue_entry_t)));
  if (!queue->queue) return ROVEND_ERR_MEMORY;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_reorder_queue_init_16(rovend_reorder_queue_t *queue, size_t size_exp, uint16_t seq_num_start) {
  return rovend_reorder_queue_init(queue, size_exp, seq_num_start, gt_16, lt_16, add_16);
}

RovendErrorCode rovend_reorder_queue_init_32(rovend_reorder_queue_t *queue, size_t size_exp, uint32_t seq_num_start) {
  return rovend_reorder_queue_init(queue, size_exp, seq_num_start, gt_32, lt_32, add_32);
}

static inline rovend_reorder_queue_entry_t *entry_of(rovend_reorder_queue_t *queue, uint64_t seq_num) {
  return &queue->queue[seq_num & (rovend_reorder_queue_size(queue) - 1)];
}

static void discard(rovend_reorder_queue_t *queue, uint64_t seq_num, void *item) {
  if (queue->drop_cb)
    queue->drop_cb(seq_num, item, queue->drop_cb_user);
  else
    free(item);
}

void rovend_reorder_queue_fini(rovend_reorder_queue_t *queue) {
  if (!queue->queue) return;
  for (uint64_t i = 0; i < queue->count; i++) {
    uint64_t seq_num = queue->seq_num_add(queue->begin, i);
    rovend_reorder_queue_entry_t *entry = entry_of(queue, seq_num);
    if (!entry->set) continue;
    entry->set = false;
    discard(queue, seq_num, entry->user);
    entry->user = nullptr;
  }
  queue->count = 0;
  free(queue->queue);
  queue->queue = nullptr;
}

void rovend_reorder_queue_push(rovend_reorder_queue_t *queue, uint64_t seq_num, void *item) {
  const uint64_t size = rovend_reorder_queue_size(queue);
  const uint64_t end = queue->seq_num_add(queue->begin, queue->count);

  if ((seq_num == queue->begin || queue->seq_num_gt(seq_num, queue->begin)) && queue->seq_num_lt(seq_num, end)) {
    // inside the window
    rovend_reorder_queue_entry_t *entry = entry_of(queue, seq_num);
    if (entry->set) {
      discard(queue, seq_num, item);  // received twice
      return;
    }
    entry->user = item;
    entry->set = true;
    return;
  }

  if (queue->seq_num_lt(seq_num, queue->begin)) {
    discard(queue, seq_num, item);  // handed out already or too old
    return;
  }

  // at or after end
  if (seq_num != end && !queue->seq_num_gt(seq_num, end)) {
    // exactly half the number space away from end
    if (queue->count == 0 && queue->drop_strategy == ROVEND_REORDER_QUEUE_DROP_STRATEGY_END) {
      queue->begin = seq_num;
    } else {
      discard(queue, seq_num, item);
      return;
    }
  }

  const uint64_t old_end = queue->seq_num_add(queue->begin, queue->count);
  const uint64_t new_end = queue->seq_num_add(seq_num, 1);
  uint64_t total_end = queue->seq_num_add(old_end, size - queue->count);
  if (queue->seq_num_lt(total_end, new_end)) {
    if (queue->drop_strategy == ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN) {
      discard(queue, seq_num, item);
      return;
    }
    while (queue->count > 0) {
      rovend_reorder_queue_entry_t *head = entry_of(queue, queue->begin);
      if (head->set) {
        head->set = false;
        discard(queue, queue->begin, head->user);
        head->user = nullptr;
      }
      queue->begin = queue->seq_num_add(queue->begin, 1);
      queue->count--;
      total_end = queue->seq_num_add(old_end, size - queue->count);
      if (!queue->seq_num_lt(total_end, new_end)) break;
    }
    if (queue->count == 0) queue->begin = seq_num;
  }

  while (queue->seq_num_lt(queue->seq_num_add(queue->begin, queue->count), new_end)) {
    rovend_reorder_queue_entry_t *entry = entry_of(queue, queue->seq_num_add(queue->begin, queue->count));
    entry->set = false;
    entry->user = nullptr;
    queue->count++;
  }

  rovend_reorder_queue_entry_t *entry = entry_of(queue, seq_num);
  entry->user = item;
  entry->set = true;
}

bool rovend_reorder_queue_pull(rovend_reorder_queue_t *queue, uint64_t *seq_num, void **item) {
  if (queue->count == 0) return false;
  rovend_reorder_queue_entry_t *entry = entry_of(queue, queue->begin);
  if (!entry->set) return false;
  if (seq_num) *seq_num = queue->begin;
  if (item) *item = entry->user;
  entry->set = false;
  entry->user = nullptr;
  queue->begin = queue->seq_num_add(queue->begin, 1);
  queue->count--;
  return true;
}

bool rovend_reorder_queue_peek(rovend_reorder_queue_t *queue, uint64_t index, uint64_t *seq_num, void **item) {
  if (index >= queue->count) return false;
  uint64_t s = queue->seq_num_add(queue->begin, index);
  rovend_reorder_queue_entry_t *entry = entry_of(queue, s);
  if (!entry->set) return false;
  if (seq_num) *seq_num = s;
  if (item) *item = entry->user;
  return true;
}

void rovend_reorder_queue_drop(rovend_reorder_queue_t *queue, uint64_t index) {
  if (index >= queue->count) return;
  uint64_t s = queue->seq_num_add(queue->begin, index);
  rovend_reorder_queue_entry_t *entry = entry_of(queue, s);
  if (!entry->set) return;
  void *item = entry->user;
  entry->set = false;
  entry->user = nullptr;
  if (index == queue->count - 1) {
    while (queue->count > 0 &&
           !entry_of(queue, queue->seq_num_add(queue->begin, queue->count - 1))->set)
      queue->count--;
  }
  discard(queue, s, item);
}
