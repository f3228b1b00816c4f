export const dnd = {
  instructions: 'Press space or enter to pick up an item. Use the arrow keys to move it, then press space or enter again to drop it, or escape to cancel.',
  pickedUp: 'Picked up {item}.',
  moving: 'Moving item.',
  dropped: 'Item dropped in its new position.',
  cancelled: 'Move cancelled — the item returned to where it was.',
};
