#pragma once

// A fixed ring that accepts items in any order under their sequence numbers and hands them out strictly in order.
// One queue is used by one thread only; it never allocates after init.

#include "rovend/common.h"
#include "rovend/seqnum.h"

typedef enum RovendReorderQueueDropStrategy : int32_t {
  ROVEND_REORDER_QUEUE_DROP_STRATEGY_END = 0,    // drop-old: the oldest items make room
  ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN = 1,  // drop-new (default): an item that does not fit is dropped
} RovendReorderQueueDropStrategy;

typedef bool (*rovend_reorder_queue_seq_num_cmp)(uint64_t a, uint64_t b);
typedef uint64_t (*rovend_reorder_queue_seq_num_add)(uint64_t a, uint64_t b);
// Receives every item the queue discards; the callback owns the item from then on.
typedef void (*rovend_reorder_queue_drop_cb)(uint64_t seq_num, void *item, void *user);

typedef struct rovend_reorder_queue_entry_t {
  void *user;
  bool set;
} rovend_reorder_queue_entry_t;

typedef struct rovend_reorder_queue_t {
  size_t size_exp;
  rovend_reorder_queue_entry_t *queue;
  uint64_t begin;
  uint64_t count;
  rovend_reorder_queue_seq_num_cmp seq_num_gt;
  rovend_reorder_queue_seq_num_cmp seq_num_lt;
  rovend_reorder_queue_seq_num_add seq_num_add;
  RovendReorderQueueDropStrategy drop_strategy;
  // Without a drop callback the queue releases discarded items with free(): items must then come from malloc.
  rovend_reorder_queue_drop_cb drop_cb;
  void *drop_cb_user;
} rovend_reorder_queue_t;

RovendErrorCode rovend_reorder_queue_init(rovend_reorder_queue_t *queue, size_t size_exp, uint64_t seq_num_start,
                                          rovend_reorder_queue_seq_num_cmp seq_num_gt,
                                          rovend_reorder_queue_seq_num_cmp seq_num_lt,
                                          rovend_reorder_queue_seq_num_add seq_num_add);
RovendErrorCode rovend_reorder_queue_init_16(rovend_reorder_queue_t *queue, size_t size_exp, uint16_t seq_num_start);
RovendErrorCode rovend_reorder_queue_init_32(rovend_reorder_queue_t *queue, size_t size_exp, uint32_t seq_num_start);
// Hands every held item, in sequence order, to the drop callback and frees the slots.
void rovend_reorder_queue_fini(rovend_reorder_queue_t *queue);

static inline void rovend_reorder_queue_set_drop_strategy(rovend_reorder_queue_t *queue,
                                                          RovendReorderQueueDropStrategy strategy) {
  queue->drop_strategy = strategy;
}

static inline void rovend_reorder_queue_set_drop_cb(rovend_reorder_queue_t *queue, rovend_reorder_queue_drop_cb cb,
                                                    void *user) {
  queue->drop_cb = cb;
  queue->drop_cb_user = user;
}

static inline uint64_t rovend_reorder_queue_size(const rovend_reorder_queue_t *queue) {
  return UINT64_C(1) << queue->size_exp;
}

static inline uint64_t rovend_reorder_queue_count(const rovend_reorder_queue_t *queue) { return queue->count; }

// Stores or drops the item; the queue owns it in every case.
void rovend_reorder_queue_push(rovend_reorder_queue_t *queue, uint64_t seq_num, void *item);
// Removes and returns the head item if it is there.
bool rovend_reorder_queue_pull(rovend_reorder_queue_t *queue, uint64_t *seq_num, void **item);
// The item at begin + index, if index < count and the slot is set. Outputs may be null.
bool rovend_reorder_queue_peek(rovend_reorder_queue_t *queue, uint64_t index, uint64_t *seq_num, void **item);
// Discards the item at begin + index, if index < count and the slot is set.
void rovend_reorder_queue_drop(rovend_reorder_queue_t *queue, uint64_t index);
