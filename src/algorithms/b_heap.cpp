#include "algorithms/b_heap.h"

#include "core/errors.h"

namespace quenor {

int cmp_max(int* array, int n1, int n2, h_obj_t* obj_v) {
    float a = obj_v[array[n1]].gain, b = obj_v[array[n2]].gain;
    if (b > a) return -1;
    if (a > b) return 1;
    return 0;  // equal, or a NaN
}

int cmp_min(int* array, int n1, int n2, h_obj_t* obj_v) {
    float a = obj_v[array[n1]].gain, b = obj_v[array[n2]].gain;
    if (a < b) return 1;
    if (a > b) return -1;
    return 0;
}

static inline void swap_positions(int* array, int p, int q, h_obj_t* obj_v) {
    int t = array[p];
    array[p] = array[q];
    array[q] = t;
    obj_v[array[p]].loc = p;
    obj_v[array[q]].loc = q;
}

void b_t_heapify(int* array, int cur, h_obj_t* obj_v) {
    while (cur > 1) {
        int p = cur / 2;
        if (cmp_max(array, cur, p, obj_v) <= 0) return;  // equal gains stay below
        swap_positions(array, cur, p, obj_v);
        cur = p;
    }
}

void t_b_heapify(int* array, int cur, int rear, h_obj_t* obj_v) {
    for (;;) {
        int l = 2 * cur, r = 2 * cur + 1;
        if (l > rear) return;
        int q = l;
        if (r <= rear && cmp_max(array, r, l, obj_v) > 0) q = r;  // left wins ties
        if (cmp_max(array, cur, q, obj_v) >= 0) return;
        swap_positions(array, cur, q, obj_v);
        cur = q;
    }
}

int insert_b_heap(b_heap_t* b_h, int n) {
    if (b_h->rear + 1 > b_h->size) return 0;
    ++b_h->rear;
    b_h->h_arr[b_h->rear] = n;
    b_h->obj_arr[n].loc = b_h->rear;
    b_t_heapify(b_h->h_arr, b_h->rear, b_h->obj_arr);
    return 1;
}

int get_top(b_heap_t* b_h) {
    if (b_h->rear == 0) throw error("Empty queue.\n");
    int t = b_h->h_arr[1];
    if (b_h->rear == 1) {
        b_h->rear = 0;
    } else {
        b_h->h_arr[1] = b_h->h_arr[b_h->rear];
        b_h->obj_arr[b_h->h_arr[1]].loc = 1;
        --b_h->rear;
        t_b_heapify(b_h->h_arr, 1, b_h->rear, b_h->obj_arr);
    }
    return t;
}

void update_key(b_heap_t* b_h, int k) {
    int q = b_h->obj_arr[k].loc, p = q / 2;
    if (p > 0 && cmp_max(b_h->h_arr, q, p, b_h->obj_arr) > 0)
        b_t_heapify(b_h->h_arr, q, b_h->obj_arr);
    else
        t_b_heapify(b_h->h_arr, q, b_h->rear, b_h->obj_arr);
}

void print_b_heap(std::FILE* o_fp, b_heap_t* b_h) {
    for (int i = 1; i <= b_h->rear; ++i) {
        std::fprintf(o_fp, "%f  ", (double)b_h->obj_arr[b_h->h_arr[i]].gain);
        if ((i & (i + 1)) == 0) std::fputs("\n", o_fp);  // i = 2^k - 1 ends a level
    }
}

b_heap_t* b_heap_new_for_nodes(int n) {
    b_heap_t* h = new b_heap_t;
    h->size = n + 2;
    h->rear = 0;
    h->h_arr = new int[(size_t)n + 2]();
    h->obj_arr = new h_obj_t[(size_t)n + 2]();
    return h;
}

void b_heap_free(b_heap_t* b_h) {
    delete[] b_h->h_arr;
    delete[] b_h->obj_arr;
    delete b_h;
}

}  // namespace quenor
