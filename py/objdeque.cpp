// py/objdeque.cpp: collections.deque(iterable, maxlen[, flags]): a ring of
// maxlen + 1 slots (one always free, so that full and empty differ). Adding to
// a full deque drops the element at the other end, or raises IndexError
// "full" with flag bit 0. Slots an element leaves are cleared at once.
#include "py/misc.h"
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements a bounded double-ended queue on a circular array of object words. The right end works
// at i_put and the left end at i_get, and both indices move through step_up and step_down, which
// wrap them. Construction and extend feed deque_append one element at a time, so the overflow rule
// is applied in one place for them. The length is not stored but worked out from the two indices,
// so a change to either index also changes what printing, subscripts and iteration see.
static inline om_obj_deque_t *as_deque(om_obj_t o) { return om_obj_to_ptr<om_obj_deque_t>(o); }

// Needs i < alloc, which makes one comparison enough to wrap. With alloc 1 (maxlen 0) both steps
// give 0 again.
static size_t step_up(const om_obj_deque_t *d, size_t i) { return i + 1 == d->alloc ? 0 : i + 1; }
static size_t step_down(const om_obj_deque_t *d, size_t i) { return i == 0 ? d->alloc - 1 : i - 1; }
// Adding alloc before subtracting keeps the unsigned value from going below zero. With alloc 4,
// i_get 3 and i_put 1 the length is (1+4-3) % 4 = 2.
static size_t deque_len(const om_obj_deque_t *d) { return (d->i_put + d->alloc - d->i_get) % d->alloc; }

OM_NORETURN static void raise_full() { om_raise_IndexError(OM_ERROR_TEXT("full")); }

static om_obj_t deque_append(om_obj_t self_in, om_obj_t item) {
    om_obj_deque_t *self = as_deque(self_in);
    size_t next = step_up(self, self->i_put);
    // Tested before the first write, so a refused element leaves the deque as it was.
    if (next == self->i_get && (self->flags & OM_DEQUE_FLAG_CHECK_OVERFLOW)) {
        raise_full();
    }
    self->items[self->i_put] = item;
    self->i_put = next;
    // With alloc 4, i_get 0 and i_put 3 the deque is full: the new item goes to slot 3, i_put
    // wraps to 0, slot 0 is emptied and i_get becomes 1.
    if (self->i_put == self->i_get) {
        // Every slot is taken: the oldest element goes, its slot is the free one.
        self->items[self->i_get] = OM_NO_OBJ;
        self->i_get = step_up(self, self->i_get);
    }
    return OM_NONE;
}

static om_obj_t deque_appendleft(om_obj_t self_in, om_obj_t item) {
    om_obj_deque_t *self = as_deque(self_in);
    size_t prev = step_down(self, self->i_get);
    if (prev == self->i_put && (self->flags & OM_DEQUE_FLAG_CHECK_OVERFLOW)) {
        raise_full();
    }
    self->i_get = prev;
    self->items[prev] = item;
    // From the same full state (alloc 4, i_get 0, i_put 3) the item goes to slot 3, i_get becomes
    // 3, and i_put steps back to 2, whose element is dropped.
    if (self->i_get == self->i_put) {
        // Every slot is taken: the newest element goes.
        self->i_put = step_down(self, self->i_put);
        self->items[self->i_put] = OM_NO_OBJ;
    }
    return OM_NONE;
}

// Both pops call this before moving an index; stepping an empty ring would make its length come
// out as alloc - 1.
static void check_not_empty(const om_obj_deque_t *self) {
    if (self->i_get == self->i_put) {
        om_raise_IndexError(OM_ERROR_TEXT("empty"));
    }
}

static om_obj_t deque_pop(om_obj_t self_in) {
    om_obj_deque_t *self = as_deque(self_in);
    check_not_empty(self);
    self->i_put = step_down(self, self->i_put);
    om_obj_t item = self->items[self->i_put];
    // Emptying the slot lets the collector have the element, and an iterator that reaches this
    // slot finds OM_NO_OBJ.
    self->items[self->i_put] = OM_NO_OBJ;
    return item;
}

static om_obj_t deque_popleft(om_obj_t self_in) {
    om_obj_deque_t *self = as_deque(self_in);
    check_not_empty(self);
    om_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = OM_NO_OBJ;
    self->i_get = step_up(self, self->i_get);
    return item;
}

static om_obj_t deque_extend(om_obj_t self_in, om_obj_t iterable) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(iterable, &iter_buf);
    om_obj_t item;
    // An iterable longer than maxlen leaves its last maxlen elements. With the overflow flag the
    // append raises midway, and the elements added so far stay.
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        deque_append(self_in, item);
    }
    return OM_NONE;
}

static om_obj_t deque_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 2, 3, false);
    om_int_t maxlen = om_obj_get_int(args[1]);
    // A negative value must be refused before the cast to size_t, which would turn it into a huge
    // one.
    if (maxlen < 0) {
        om_raise_ValueError(nullptr);
    }
    auto *self = om_obj_malloc<om_obj_deque_t>(&om_type_deque);
    // maxlen 0 is allowed: the single slot is the free one, so an added element is dropped again
    // at once, or refused with the overflow flag.
    self->alloc = m_size_add(static_cast<size_t>(maxlen), 1);
    self->items = m_new<om_obj_t>(self->alloc);
    // The flags must be set before the filling below, so that the overflow check covers the
    // initial elements too: three items with maxlen 2 and flag 1 raise.
    self->flags = n_args == 3 ? static_cast<uint32_t>(om_obj_get_int(args[2])) : 0;
    deque_extend(self, args[0]);
    return self;
}

// deque([items], maxlen=N), as CPython writes it.
static void deque_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_print_str(print, "deque([");
    // Printing an element can run Python code: the deque is read afresh each time.
    for (size_t k = 0; k < deque_len(as_deque(self_in)); k++) {
        om_obj_deque_t *self = as_deque(self_in);
        if (k > 0) {
            om_print_str(print, ", ");
        }
        om_obj_print_helper(print, self->items[(self->i_get + k) % self->alloc], PRINT_REPR);
    }
    // The free slot is taken off again, so the number shown is the maxlen given at construction.
    om_printf(print, "], maxlen=%u)", static_cast<unsigned>(as_deque(self_in)->alloc - 1));
}

static om_obj_t deque_unary_op(om_unary_op_t op, om_obj_t self_in) {
    size_t len = deque_len(as_deque(self_in));
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(len));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t deque_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value == OM_NO_OBJ) {
        return OM_NO_OBJ;  // no deletion
    }
    om_obj_deque_t *self = as_deque(self_in);
    size_t i = om_get_index(&om_type_deque, deque_len(self), index, false);
    // Index 0 is the oldest element. With alloc 4 and i_get 3, index 1 lies in slot (3+1) % 4 = 0.
    size_t slot = (self->i_get + i) % self->alloc;
    if (value == OM_MARKER_OBJ) {
        return self->items[slot];
    }
    // Replacing an element moves neither index, so the length and a running iterator's position
    // are unaffected.
    self->items[slot] = value;
    return OM_NONE;
}

// Walks from i_get up to i_put as they are at each step; a slot emptied
// meanwhile reads as OM_NO_OBJ and ends the walk.
struct deque_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t deque;
    size_t cur;
};

static om_obj_t deque_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<deque_it_t>(self_in);
    om_obj_deque_t *deque = as_deque(self->deque);
    if (self->cur == deque->i_put) {
        return OM_NO_OBJ;
    }
    om_obj_t item = deque->items[self->cur];
    self->cur = step_up(deque, self->cur);
    return item;
}

static om_obj_t deque_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the caller's buffer with no heap allocation, so the record must fit
    // there and lasts as long as that buffer.
    static_assert(sizeof(deque_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<deque_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = self_in;
    it->cur = as_deque(self_in)->i_get;
    return it;
}

static constinit const om_obj_fun_builtin_fixed_t deque_append_obj = om_fun_2(deque_append);
static constinit const om_obj_fun_builtin_fixed_t deque_appendleft_obj = om_fun_2(deque_appendleft);
static constinit const om_obj_fun_builtin_fixed_t deque_extend_obj = om_fun_2(deque_extend);
static constinit const om_obj_fun_builtin_fixed_t deque_pop_obj = om_fun_1(deque_pop);
static constinit const om_obj_fun_builtin_fixed_t deque_popleft_obj = om_fun_1(deque_popleft);

static constinit const om_rom_map_elem_t deque_locals_table[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&deque_append_obj)},
    {om_rom_qstr(OM_QSTR_appendleft), om_rom_ptr(&deque_appendleft_obj)},
    {om_rom_qstr(OM_QSTR_extend), om_rom_ptr(&deque_extend_obj)},
    {om_rom_qstr(OM_QSTR_pop), om_rom_ptr(&deque_pop_obj)},
    {om_rom_qstr(OM_QSTR_popleft), om_rom_ptr(&deque_popleft_obj)},
};
static constinit const om_obj_dict_t deque_locals = om_rom_dict(deque_locals_table);

OM_DEFINE_TYPE(om_type_deque, OM_QSTR_deque, 0, om_slot_make_new(deque_make_new), om_slot_print(deque_print),
               om_slot_unary_op(deque_unary_op), om_slot_subscr(deque_subscr), om_slot_getiter(deque_getiter),
               om_slot_locals_dict(&deque_locals));
