/** The demo business the complete-system generator builds from: its catalogue, towns, shops, suppliers and expense kinds. */

export interface DemoProduct {
  name: string;
  /** Retail price in whole currency units. */
  retail: number;
  carton: number;
  perishable?: boolean;
  /** Sold loose per kg and used by recipes; not sold itself. */
  ingredient?: boolean;
  /** Made by a repack recipe from a loose ingredient. */
  produced?: boolean;
}

export interface DemoEntry {
  brand: string;
  category: string;
  supplier: string;
  products: readonly DemoProduct[];
}

export const DEMO_CATALOGUE: readonly DemoEntry[] = [
  { brand: 'Nestlé', category: 'Dairy', supplier: 'Metro Distributors', products: [
    { name: 'Nestlé Milkpak 1L', retail: 290, carton: 12, perishable: true },
    { name: 'Nestlé Everyday 400g', retail: 650, carton: 24 },
    { name: 'Nestlé Fruita Vitals 1L', retail: 360, carton: 12, perishable: true },
  ] },
  { brand: 'Olpers', category: 'Dairy', supplier: 'Metro Distributors', products: [
    { name: 'Olpers Milk 1L', retail: 280, carton: 12, perishable: true },
    { name: 'Olpers Cream 200ml', retail: 210, carton: 24, perishable: true },
  ] },
  { brand: 'Tapal', category: 'Tea & Coffee', supplier: 'Tapal Trading', products: [
    { name: 'Tapal Danedar 950g', retail: 1_650, carton: 12 },
    { name: 'Tapal Family Mixture 430g', retail: 780, carton: 24 },
    { name: 'Tapal Green Tea 30 bags', retail: 320, carton: 36 },
    { name: 'Tapal Mezban 900g', retail: 1_450, carton: 12 },
  ] },
  { brand: 'Lipton', category: 'Tea & Coffee', supplier: 'Unilever Stockist', products: [
    { name: 'Lipton Yellow Label 475g', retail: 980, carton: 24 },
    { name: 'Lipton Green Tea 25 bags', retail: 350, carton: 36 },
  ] },
  { brand: 'Pepsi', category: 'Beverages', supplier: 'Lahore Beverages', products: [
    { name: 'Pepsi 1.5L', retail: 190, carton: 6, perishable: true },
    { name: 'Pepsi 345ml Can', retail: 110, carton: 24, perishable: true },
    { name: '7Up 1.5L', retail: 190, carton: 6, perishable: true },
    { name: 'Sting 500ml', retail: 120, carton: 12, perishable: true },
    { name: 'Mirinda 1.5L', retail: 190, carton: 6, perishable: true },
  ] },
  { brand: 'Shezan', category: 'Beverages', supplier: 'Lahore Beverages', products: [
    { name: 'Shezan Mango 1L', retail: 260, carton: 12, perishable: true },
    { name: 'Shezan Apple 250ml', retail: 70, carton: 24, perishable: true },
  ] },
  { brand: 'Peek Freans', category: 'Biscuits & Bakery', supplier: 'EBM Distributors', products: [
    { name: 'Sooper Family Pack', retail: 120, carton: 24, perishable: true },
    { name: 'Rio Chocolate Half Roll', retail: 40, carton: 48, perishable: true },
    { name: 'Peanut Pik Family Pack', retail: 110, carton: 24, perishable: true },
  ] },
  { brand: 'LU', category: 'Biscuits & Bakery', supplier: 'EBM Distributors', products: [
    { name: 'LU Prince Family Pack', retail: 130, carton: 24, perishable: true },
    { name: 'LU Tuc Half Roll', retail: 40, carton: 48, perishable: true },
    { name: 'LU Candi Family Pack', retail: 100, carton: 24, perishable: true },
    { name: 'LU Bakeri Family Pack', retail: 150, carton: 24, perishable: true },
  ] },
  { brand: 'Dalda', category: 'Cooking Oil & Ghee', supplier: 'Dalda Foods Agency', products: [
    { name: 'Dalda Cooking Oil 1L', retail: 560, carton: 12 },
    { name: 'Dalda Banaspati 1kg', retail: 540, carton: 12 },
    { name: 'Dalda Canola 5L', retail: 2_750, carton: 4 },
  ] },
  { brand: 'Habib', category: 'Cooking Oil & Ghee', supplier: 'Habib Oil Traders', products: [
    { name: 'Habib Cooking Oil 1L', retail: 540, carton: 12 },
    { name: 'Habib Banaspati 5kg', retail: 2_600, carton: 4 },
  ] },
  { brand: 'Shan', category: 'Spices', supplier: 'Shan Foods Stockist', products: [
    { name: 'Shan Biryani Masala', retail: 140, carton: 72 },
    { name: 'Shan Karahi Masala', retail: 130, carton: 72 },
    { name: 'Shan Tikka Masala', retail: 130, carton: 72 },
  ] },
  { brand: 'National', category: 'Spices', supplier: 'National Foods Agency', products: [
    { name: 'National Red Chilli Powder 200g', retail: 320, carton: 48 },
    { name: 'National Haldi Powder 200g', retail: 260, carton: 48 },
    { name: 'National Ketchup 800g', retail: 480, carton: 12, perishable: true },
  ] },
  { brand: 'Knorr', category: 'Noodles & Pasta', supplier: 'Unilever Stockist', products: [
    { name: 'Knorr Chicken Noodles', retail: 70, carton: 96 },
    { name: 'Knorr Masala Noodles Family', retail: 240, carton: 24 },
    { name: 'Knorr Chicken Cubes 8s', retail: 160, carton: 48 },
  ] },
  { brand: 'Lifebuoy', category: 'Personal Care', supplier: 'Unilever Stockist', products: [
    { name: 'Lifebuoy Soap 98g', retail: 120, carton: 72 },
    { name: 'Lifebuoy Shampoo 175ml', retail: 390, carton: 24 },
  ] },
  { brand: 'Colgate', category: 'Personal Care', supplier: 'Colgate Distributor', products: [
    { name: 'Colgate Toothpaste 150g', retail: 380, carton: 48 },
    { name: 'Colgate Toothbrush Medium', retail: 150, carton: 72 },
    { name: 'Colgate Mouthwash 250ml', retail: 520, carton: 12 },
  ] },
  { brand: 'Surf Excel', category: 'Household', supplier: 'Unilever Stockist', products: [
    { name: 'Surf Excel 1kg', retail: 720, carton: 12 },
    { name: 'Surf Excel 500g', retail: 380, carton: 24 },
    { name: 'Vim Dish Bar', retail: 95, carton: 72 },
  ] },
  { brand: 'Rose Petal', category: 'Household', supplier: 'Packages Trade', products: [
    { name: 'Rose Petal Tissue Box', retail: 230, carton: 24 },
    { name: 'Rose Petal Kitchen Roll', retail: 280, carton: 12 },
  ] },
  { brand: 'Bulk Store', category: 'Grains & Sugar', supplier: 'Akbari Mandi Traders', products: [
    { name: 'Sugar (loose)', retail: 160, carton: 1, ingredient: true },
    { name: 'Basmati Rice (loose)', retail: 380, carton: 1, ingredient: true },
    { name: 'Sugar 5kg Pack', retail: 850, carton: 4, produced: true },
    { name: 'Basmati Rice 5kg Pack', retail: 1_990, carton: 4, produced: true },
  ] },
];

export const DEMO_CITIES: readonly string[] = ['Lahore', 'Karachi', 'Islamabad', 'Faisalabad', 'Multan', 'Peshawar'];

export const DEMO_SHOPS: readonly string[] = [
  'Al-Madina Traders', 'Bismillah Store', 'City Mart', 'Faisal General Store', 'Green Valley Mart', 'Hamza Kiryana',
  'Iqbal Brothers', 'Karachi Cash & Carry', 'Noor Super Store', 'Raza Wholesale', 'Sadiq Provision Store', 'Usman Mart',
  'Zam Zam Store', 'Data Karyana', 'Khyber Traders', 'Ravi Super Market', 'Jinnah Mart', 'Shah Jee Store',
  'Mian Brothers', 'Punjab General Store', 'Chenab Traders', 'Sunrise Mart',
];

export const DEMO_SUPPLIERS: readonly string[] = [
  'Metro Distributors', 'Tapal Trading', 'Unilever Stockist', 'Lahore Beverages', 'EBM Distributors', 'Dalda Foods Agency',
  'Habib Oil Traders', 'Shan Foods Stockist', 'National Foods Agency', 'Colgate Distributor', 'Packages Trade',
  'Akbari Mandi Traders', 'Punjab Wholesale House', 'Indus Supply Co.', 'Crescent Traders', 'Margalla Distributors',
];

export const DEMO_EXPENSE_CATEGORIES: readonly (readonly [name: string, icon: string])[] = [
  ['Rent', 'home'],
  ['Utilities', 'zap'],
  ['Salaries', 'users'],
  ['Fuel & Transport', 'truck'],
  ['Shop Maintenance', 'wrench'],
  ['Marketing', 'megaphone'],
  ['Packaging & Supplies', 'package'],
  ['Bank Charges', 'landmark'],
  ['Miscellaneous', 'ellipsis'],
];
