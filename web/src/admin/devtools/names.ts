/** The built-in name lists and attribute pools of the quick seeders. */

export const SEED_BRANDS: readonly string[] = [
  'Shan', 'National', 'Nestlé', 'Olpers', 'Tapal', 'Lipton', 'Peek Freans', 'LU', 'K&N\'s', 'Dalda',
  'Habib', 'Mitchell\'s', 'Shezan', 'Rafhan', 'Knorr', 'Sufi', 'Ahmed', 'Young\'s', 'Kolson', 'Candyland',
];

export const SEED_CUSTOMERS: readonly string[] = [
  'Al-Madina Traders', 'Bismillah Store', 'City Mart', 'Faisal General Store', 'Green Valley Mart',
  'Hamza Kiryana', 'Iqbal Brothers', 'Karachi Cash & Carry', 'Noor Super Store', 'Raza Wholesale',
];

export const SEED_PRODUCT_NAMES: readonly string[] = [
  'Tea', 'Coffee', 'Rice', 'Flour', 'Sugar', 'Salt', 'Cooking Oil', 'Ghee', 'Lentils', 'Chickpeas',
  'Biscuits', 'Cookies', 'Cake Rusk', 'Noodles', 'Pasta', 'Ketchup', 'Mayonnaise', 'Jam', 'Honey', 'Butter',
  'Cheese', 'Milk', 'Yogurt', 'Juice', 'Soft Drink', 'Water', 'Soap', 'Shampoo', 'Toothpaste', 'Detergent',
  'Dish Wash', 'Tissue', 'Chips', 'Chocolate', 'Candy', 'Spice Mix', 'Chilli Powder', 'Turmeric', 'Vermicelli', 'Custard',
];

export const SEED_ADJECTIVES: readonly string[] = [
  'Premium', 'Classic', 'Fresh', 'Golden', 'Royal', 'Super', 'Family', 'Special', 'Natural', 'Deluxe',
];

export const ATTRIBUTE_POOLS = {
  size: ['XS', 'S', 'M', 'L', 'XL', 'XXL'],
  colour: ['Red', 'Blue', 'Green', 'Black', 'White', 'Yellow', 'Pink', 'Grey'],
  flavour: ['Vanilla', 'Chocolate', 'Strawberry', 'Mango', 'Lemon', 'Mint'],
  weight: ['100g', '250g', '500g', '1kg', '2kg'],
} as const;

export const SEED_UNITS: readonly string[] = ['pcs', 'kg', 'ltr', 'box', 'pack'];

export type AttributeName = keyof typeof ATTRIBUTE_POOLS;

/** The seven attribute sets a product may take. */
export const ATTRIBUTE_SETS: readonly (readonly AttributeName[])[] = [
  [],
  ['size'],
  ['colour'],
  ['flavour'],
  ['weight'],
  ['size', 'colour'],
  ['flavour', 'size'],
];
