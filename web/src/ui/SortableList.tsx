/**
 * A list of ids that the user puts in order by dragging: the dashboard's
 * cards and the export order panel use it.
 *
 * Use (destructure the item: the hooks linter takes a whole object passed to `ref` for a ref):
 *
 *   <SortableList ids={ids} onReorder={setIds} axis="vertical" renderOverlay={(id) => <Row id={id} />}>
 *     {ids.map((id) => <Row key={id} id={id} />)}
 *   </SortableList>
 *
 *   function Row({ id }) {
 *     const { setNode, style, setHandle, handleProps } = useSortableItem(id);
 *     return (
 *       <div ref={setNode} style={style}>
 *         <button ref={setHandle} {...handleProps}>⠿</button> {id}
 *       </div>
 *     );
 *   }
 *
 * - `ids`: the current order; every rendered item calls `useSortableItem`
 *   with one of them. The list keeps no order of its own: it reports a drop
 *   and the caller stores the new order.
 * - `onReorder(next, moved)`: called once per drop onto another item, with
 *   the whole list after moving the dragged id from its index to the target's
 *   index (removed, then inserted) and the moved id. A drop on the item's own
 *   place, outside every item, or a cancelled drag calls nothing.
 * - `axis`: "vertical" keeps the dragged item on a vertical line and lays the
 *   list out as a column; without it the items may sit in a grid.
 * - `renderOverlay(id)`: when given, a copy drawn by it follows the pointer
 *   while the item stays in place, and settles onto the drop place in 180 ms;
 *   without it the item itself moves.
 * - `disabled`: no drag starts.
 *
 * A drag starts from the item's handle (`handleProps`): with a mouse or pen
 * after 6 px of movement, with a finger after a 200 ms press that stays
 * within 8 px, or from the keyboard (space or enter picks up, arrows move,
 * space or enter drops, escape cancels). The target is the item whose centre
 * is nearest. Screen readers hear the "dnd" messages in the current language.
 */
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  MouseSensor,
  TouchSensor,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
  type DragStartEvent,
  type DropAnimation,
  type Modifier,
  type ScreenReaderInstructions,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import {
  arrayMove,
  rectSortingStrategy,
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { createContext, useContext, useMemo, useState, type CSSProperties, type HTMLAttributes, type ReactNode } from 'react';
import { useI18n } from '../i18n';
import { substitute } from '../i18n/lookup';

/** Movement, press time and tolerance before a drag starts. */
export const DRAG_START = {
  pointerDistancePx: 6,
  touchDelayMs: 200,
  touchTolerancePx: 8,
} as const;

/** How the dropped copy settles onto its place. */
export const DROP_ANIMATION: DropAnimation = {
  duration: 180,
  easing: 'cubic-bezier(0.18, 0.67, 0.6, 1.22)',
};

/** Keeps a drag on a vertical line. */
export const lockToVerticalAxis: Modifier = ({ transform }) => ({ ...transform, x: 0 });

/**
 * The order after a drop of `moved` onto `target`: the moved id is removed
 * from its index and inserted at the target's index. Answers null when the
 * order does not change (a drop on itself, or either id not in the list).
 */
export function reorderAfterDrop(ids: readonly string[], moved: string, target: string | null | undefined): string[] | null {
  if (target == null || moved === target) return null;
  const from = ids.indexOf(moved);
  const to = ids.indexOf(target);
  if (from < 0 || to < 0) return null;
  return arrayMove([...ids], from, to);
}

export interface SortableListProps {
  ids: readonly string[];
  onReorder: (next: string[], moved: string) => void;
  axis?: 'vertical';
  renderOverlay?: (id: string) => ReactNode;
  disabled?: boolean;
  children: ReactNode;
}

/** Whether the surrounding list draws an overlay copy of the dragged item. */
const OverlayFlag = createContext(false);

export function SortableList({ ids, onReorder, axis, renderOverlay, disabled = false, children }: SortableListProps) {
  const { t } = useI18n();
  const [active, setActive] = useState<string | null>(null);
  const sensors = useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: DRAG_START.pointerDistancePx } }),
    useSensor(TouchSensor, {
      activationConstraint: { delay: DRAG_START.touchDelayMs, tolerance: DRAG_START.touchTolerancePx },
    }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const accessibility = useMemo(() => {
    const name = (id: UniqueIdentifier) => String(id);
    const announcements: Announcements = {
      onDragStart: ({ active: a }) => substitute(t('dnd.pickedUp'), { item: name(a.id) }),
      // The first "over" is the item itself, reported at pick-up; moving is told by the movement.
      onDragOver: () => undefined,
      onDragMove: () => t('dnd.moving'),
      onDragEnd: () => t('dnd.dropped'),
      onDragCancel: () => t('dnd.cancelled'),
    };
    const screenReaderInstructions: ScreenReaderInstructions = { draggable: t('dnd.instructions') };
    return { announcements, screenReaderInstructions };
  }, [t]);

  const modifiers = useMemo(() => (axis === 'vertical' ? [lockToVerticalAxis] : undefined), [axis]);
  const items = useMemo(() => [...ids], [ids]);

  const onDragStart = (event: DragStartEvent) => {
    setActive(String(event.active.id));
  };
  const onDragEnd = (event: DragEndEvent) => {
    setActive(null);
    const moved = String(event.active.id);
    const next = reorderAfterDrop(ids, moved, event.over ? String(event.over.id) : null);
    if (next) onReorder(next, moved);
  };

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      modifiers={modifiers}
      accessibility={accessibility}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => {
        setActive(null);
      }}
    >
      <SortableContext
        items={items}
        strategy={axis === 'vertical' ? verticalListSortingStrategy : rectSortingStrategy}
        disabled={disabled}
      >
        <OverlayFlag.Provider value={renderOverlay !== undefined}>{children}</OverlayFlag.Provider>
      </SortableContext>
      {renderOverlay && (
        <DragOverlay dropAnimation={DROP_ANIMATION} modifiers={modifiers}>
          {active !== null ? renderOverlay(active) : null}
        </DragOverlay>
      )}
    </DndContext>
  );
}

export interface SortableItem {
  /** Goes on the item's outer element as its `ref`. */
  setNode: (node: HTMLElement | null) => void;
  /** Position while the list moves; the dragged item is lifted above its neighbours. */
  style: CSSProperties;
  /** Goes on the drag handle (a button or any focusable element) as its `ref`. */
  setHandle: (node: HTMLElement | null) => void;
  /** Spread on the drag handle: its listeners, its accessible description, the grab cursor and no touch scrolling. */
  handleProps: HTMLAttributes<HTMLElement>;
  /** True while this item is being dragged. */
  dragging: boolean;
}

/** Wires one item of the surrounding `SortableList`. */
export function useSortableItem(id: string): SortableItem {
  const overlay = useContext(OverlayFlag);
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id });
  const style: CSSProperties = {
    transform: CSS.Translate.toString(transform),
    transition,
    position: 'relative',
    zIndex: isDragging ? 20 : undefined,
    // With an overlay the copy carries the item; the original only marks the gap.
    opacity: isDragging && overlay ? 0.4 : undefined,
  };
  return {
    setNode: setNodeRef,
    style,
    setHandle: setActivatorNodeRef,
    handleProps: {
      ...attributes,
      ...listeners,
      style: { cursor: isDragging ? 'grabbing' : 'grab', touchAction: 'none' },
    },
    dragging: isDragging,
  };
}
