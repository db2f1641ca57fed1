// ports/zephyr/flash_journal.h: the write-back journal of the drive's flash
// layer. Rewriting an erase page in place leaves it erased, or half
// programmed, for as long as the rewrite takes; a power cut then would lose
// the whole page (the boot sector, the FAT, a directory). So before a page is
// erased its new content is saved in a journal slot, and at start-up every
// page whose last saved content was not marked done is written again from its
// slot.
//
// The journal lives in its own erase page(s) after the drive's area: slots of
// one header block and one page of data, filled in order and all erased
// together when full (only between write-backs, so no rewrite is in flight).
// A slot's data is programmed before its header, and the header carries a
// CRC of the data and of itself, so a slot cut short is never replayed.
// Invariants: slots [0, next) are used (or damaged) and [next, slots) erased;
// for each page only its last valid slot counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/storage/flash_map.h>

struct flash_journal_t {
    flash_area area;     // the journal's own area
    uint32_t page_size;  // of the drive's pages
    uint32_t slot_size;  // one header block and one page
    uint32_t slots;
    uint32_t next;       // first erased slot
    uint8_t erase_value;
};

// Reads the new content of `row` (0 .. page_size/512 - 1) into `buf`.
typedef bool (*flash_journal_row_fn)(void *ctx, uint32_t row, uint8_t *buf);

// Sets the journal up over `area` for pages of `page_size` bytes; false (no
// journal) when the area cannot hold two slots.
bool flash_journal_open(flash_journal_t *j, const flash_area &area, uint32_t page_size, uint8_t erase_value);
// Rewrites from the journal every page of `data` whose last slot is not
// done, then marks it done. Called before the drive's area is used.
void flash_journal_replay(flash_journal_t *j, const flash_area *data);
// Saves the new content of the page at `page` (an offset in the drive's
// area) in the next slot, erasing the journal first when it is full. The
// slot's number in *slot; false when a flash operation failed.
bool flash_journal_save(flash_journal_t *j, uint32_t page, flash_journal_row_fn rows, void *ctx, uint32_t *slot);
// Marks the slot done: its page is rewritten in place.
bool flash_journal_done(flash_journal_t *j, uint32_t slot);
